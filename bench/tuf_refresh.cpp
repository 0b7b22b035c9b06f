// A refresh of a repository with a 500-mod catalog and 2,000 targets: our TUF
// client from a local folder and over loopback HTTPS, each in a child process
// of its own (so that its peak memory is its own), beside the same refreshes by
// tuf-js when it is installed. Goal: ours at least 5 times faster, its peak
// memory under 50 MiB.
//
//   bench_tuf_refresh [runs]

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <tuple>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "repository/tuf_client.hpp"
#include "support/build_paths.hpp"
#include "support/https_server.hpp"
#include "support/temp_dir.hpp"
#include "support/tuf_repo.hpp"

using namespace zode;
namespace fs = std::filesystem;

namespace {

const fs::path kToolDir = fs::path(ZODE_SOURCE_DIR) / "tools/tuf-js";

struct Run {
    double seconds = 0;  // the refresh itself, as the child measured it
    double peak_mib = 0;
    bool ok = false;
    std::string note;
};

// Child mode: one cold refresh and the catalog download; prints the seconds.
int refresh_child(const std::string& base_text, const fs::path& root_file, const fs::path& state, const fs::path& ca) {
    std::ifstream in(root_file, std::ios::binary);
    Bytes root(std::istreambuf_iterator<char>(in), {});
    auto started = std::chrono::steady_clock::now();
    auto base = parse_url(base_text).value();
    HttpClientSettings settings;
    if (!ca.empty()) {
        std::ifstream ca_in(ca, std::ios::binary);
        settings.ca_pem = std::string(std::istreambuf_iterator<char>(ca_in), {});
    }
    auto client = HttpClient::create(settings).value();
    auto transport = std::make_shared<RepositoryTransport>(base, client, base.scheme == "file");
    TufLoadSettings load;
    load.trusted_root = root;
    load.metadata_url = join_url(base, "metadata/").value();
    load.targets_url = join_url(base, "targets/").value();
    load.state_dir = state;
    load.reference_time = std::chrono::duration_cast<std::chrono::seconds>(
                              std::chrono::system_clock::now().time_since_epoch()).count();
    auto repo = TufRepository::load(transport, load);
    if (!repo) {
        fmt::print(stderr, "{}\n", repo.error().full_text());
        return 1;
    }
    auto catalog = repo->fetch_target("catalog-v4.json", 2'097'152);
    if (!catalog) {
        fmt::print(stderr, "{}\n", catalog.error().full_text());
        return 1;
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    fmt::print("{} {} {}\n", seconds, repo->targets().size(), catalog->size());
    return 0;
}

std::string read_pipe(FILE* pipe) {
    std::string out;
    char buffer[4096];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    return out;
}

Run run_ours(const std::string& self, const std::string& base, const fs::path& root, const fs::path& state,
             const fs::path& ca) {
    int fds[2];
    if (::pipe(fds) != 0) return {};
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fds[1], 1);
        ::close(fds[0]);
        ::close(fds[1]);
        std::vector<std::string> args = {self, "child", base, root.string(), state.string(), ca.string()};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(self.c_str(), argv.data());
        _exit(127);
    }
    ::close(fds[1]);
    FILE* out = ::fdopen(fds[0], "r");
    std::string text = read_pipe(out);
    std::fclose(out);
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    Run run;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    run.seconds = std::atof(text.c_str());
    run.peak_mib = static_cast<double>(usage.ru_maxrss) / 1024.0;
    run.note = text;
    return run;
}

Run run_tuf_js(const std::string& base, const fs::path& root, const fs::path& state, const fs::path& ca) {
    std::string command = fmt::format("{}node '{}' '{}metadata/' '{}targets/' '{}' '{}' catalog-v4.json 2>&1",
                                      ca.empty() ? "" : fmt::format("NODE_EXTRA_CA_CERTS='{}' ", ca.string()),
                                      (kToolDir / "refresh.js").string(), base, base, root.string(), state.string());
    auto started = std::chrono::steady_clock::now();
    FILE* pipe = ::popen(command.c_str(), "r");
    std::string text = pipe ? read_pipe(pipe) : "";
    int status = pipe ? ::pclose(pipe) : -1;
    Run run;
    run.ok = status == 0;
    auto field = [&](const char* key) {
        auto at = text.find(fmt::format("\"{}\":", key));
        return at == std::string::npos ? 0.0 : std::atof(text.c_str() + at + std::strlen(key) + 3);
    };
    run.seconds = field("seconds");
    run.peak_mib = field("rss") / (1024.0 * 1024.0);
    run.note = run.ok ? fmt::format("{:.3f} s with start-up",
                                    std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count())
                      : text;
    return run;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 6 && std::string(argv[1]) == "child") return refresh_child(argv[2], argv[3], argv[4], argv[5]);
    int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;

    test::TempDir tmp;
    test::TufRepoBuilder repo(tmp / "repo");
    std::string catalog = "{\"schema\":4,\"mods\":[";
    for (int i = 0; i < 500; ++i) {
        auto id = fmt::format("marivento.mod_{:03}", i);
        catalog += fmt::format(
            "{}{{\"id\":\"{}\",\"name\":\"Мод номер {}\",\"version\":\"1.{}.0\",\"game_version\":\"1.30.0.0\","
            "\"artifact\":\"packages/{}_1.{}.0.mtmod\",\"bytes\":1024,\"sha256\":\"{}\",\"icon\":\"icons/{}.png\","
            "\"description\":\"{}\"}}",
            i ? "," : "", id, i, i, id, i, std::string(64, 'a'), id, std::string(300, 'd'));
        repo.targets[fmt::format("packages/{}_1.{}.0.mtmod", id, i)] = Bytes(1024, static_cast<char>('a' + i % 26));
        repo.targets[fmt::format("icons/{}.png", id)] = Bytes(512, static_cast<char>('b' + i % 20));
        repo.targets[fmt::format("screenshots/{}-1.jpg", id)] = Bytes(256, 's');
    }
    catalog += "]}";
    for (int i = 0; repo.targets.size() < 1'999; ++i) repo.targets[fmt::format("videos/clip-{:04}.mp4", i)] = "v";
    repo.targets["catalog-v4.json"] = catalog;
    auto root = repo.write_root();
    repo.publish();
    repo.write("../trusted-root.json", root);
    auto root_file = tmp / "trusted-root.json";

    test::HttpsServer server;
    server.serve_directory("/tuf/", repo.dir);
    std::string file_base = "file://" + repo.dir.string() + "/";
    std::string https_base = server.origin() + "/tuf/";
    auto self = fs::read_symlink("/proc/self/exe").string();
    bool have_tuf_js = fs::exists(kToolDir / "node_modules/tuf-js") && std::system("node --version >/dev/null 2>&1") == 0;

    fmt::print("repository: {} targets, targets.json {} bytes, catalog {} bytes; median of {} cold refreshes\n",
               repo.targets.size(), repo.read(repo.targets_metadata_path()).size(), catalog.size(), runs);
    for (auto [label, base, ca] : {std::tuple{"local folder", file_base, fs::path()},
                                   std::tuple{"loopback HTTPS", https_base, server.ca_file()}}) {
        std::vector<double> ours_s, ours_mem, js_s, js_mem;
        std::string failure;
        for (int i = 0; i < runs; ++i) {
            auto state = tmp / fmt::format("state-{}-{}", label[0], i);
            auto r = run_ours(self, base, root_file, state, ca);
            if (!r.ok) failure = "ours failed: " + r.note;
            ours_s.push_back(r.seconds);
            ours_mem.push_back(r.peak_mib);
            if (have_tuf_js) {
                auto j = run_tuf_js(base, root_file, tmp / fmt::format("js-{}-{}", label[0], i), ca);
                if (!j.ok) failure = "tuf-js failed: " + j.note;
                js_s.push_back(j.seconds);
                js_mem.push_back(j.peak_mib);
            }
        }
        fmt::print("{:>15}: ours {:.4f} s, peak {:.1f} MiB", label, median(ours_s), median(ours_mem));
        if (have_tuf_js)
            fmt::print(" | tuf-js {:.4f} s, peak {:.1f} MiB | ours {:.1f}x faster", median(js_s), median(js_mem),
                       median(js_s) / std::max(median(ours_s), 1e-9));
        fmt::print("\n");
        if (!failure.empty()) fmt::print("  {}\n", failure);
    }
    if (!have_tuf_js) fmt::print("tuf-js is not installed (scripts/dev setup): its figures are left out\n");
    return 0;
}
