// Generates the built-in trusted source: a fresh TUF root (six Ed25519 keys,
// root threshold 2, consistent snapshots) signed by two of its root keys, and a
// fresh 2048-bit RSA key of the notification feed.
//
//   make_builtin_source --private-keys DIR --out assets/builtin-source.json [--years N]
//
// The private keys go only to DIR, which must lie outside the source tree and
// must not exist yet; whoever publishes the repository keeps them there.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

constexpr const char* kDefaultRepository = "https://mods.trv-zode.org/tuf/";

[[noreturn]] void die(const std::string& message) { throw std::runtime_error(message); }

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

std::string hex(const unsigned char* data, std::size_t size) {
    std::string out;
    for (std::size_t i = 0; i < size; ++i) out += fmt::format("{:02x}", data[i]);
    return out;
}
std::string hex(const std::string& bytes) {
    return hex(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

std::string sha256(const std::string& data) {
    unsigned char digest[32];
    unsigned int size = 0;
    if (!EVP_Digest(data.data(), data.size(), digest, &size, EVP_sha256(), nullptr)) die("SHA-256 failed");
    return std::string(reinterpret_cast<char*>(digest), size);
}

Key generate(const char* algorithm, unsigned rsa_bits = 0) {
    EVP_PKEY* key = rsa_bits ? EVP_PKEY_Q_keygen(nullptr, nullptr, algorithm, static_cast<size_t>(rsa_bits))
                             : EVP_PKEY_Q_keygen(nullptr, nullptr, algorithm);
    if (!key) die(fmt::format("{} key generation failed", algorithm));
    return Key(key, EVP_PKEY_free);
}

std::string ed25519_public_hex(EVP_PKEY* key) {
    unsigned char raw[32];
    size_t size = sizeof raw;
    if (!EVP_PKEY_get_raw_public_key(key, raw, &size) || size != 32) die("Ed25519 public key unreadable");
    return hex(raw, size);
}

std::string ed25519_sign_hex(EVP_PKEY* key, const std::string& message) {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    unsigned char signature[64];
    size_t size = sizeof signature;
    if (!ctx || !EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key) ||
        !EVP_DigestSign(ctx.get(), signature, &size, reinterpret_cast<const unsigned char*>(message.data()),
                        message.size()))
        die("Ed25519 signing failed");
    return hex(signature, size);
}

std::string rsa_modulus(EVP_PKEY* key) {
    BIGNUM* n = nullptr;
    if (!EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_N, &n)) die("RSA modulus unreadable");
    std::string bytes(static_cast<std::size_t>(BN_num_bytes(n)), '\0');
    BN_bn2bin(n, reinterpret_cast<unsigned char*>(bytes.data()));
    BN_free(n);
    if (bytes.size() != 256 || !(static_cast<unsigned char>(bytes[0]) & 0x80)) die("RSA modulus not 2048 bits");
    return bytes;
}

// Written once, readable by the owner only, never over an existing file.
void write_private_key(const fs::path& path, EVP_PKEY* key) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) die(fmt::format("cannot create {}", path.string()));
    FILE* file = ::fdopen(fd, "w");
    bool ok = file && PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr);
    if (file) ok = (std::fclose(file) == 0) && ok;
    if (!ok) die(fmt::format("cannot write {}", path.string()));
}

bool inside(const fs::path& folder, const fs::path& tree) {
    auto a = fs::weakly_canonical(folder), b = fs::weakly_canonical(tree);
    auto mismatch = std::mismatch(b.begin(), b.end(), a.begin(), a.end());
    return mismatch.first == b.end();
}

std::string expiry(int years) {
    using namespace std::chrono;
    auto day = floor<days>(system_clock::now()) + days(365 * years + years / 4);
    year_month_day date{day};
    return fmt::format("{:04}-{:02}-{:02}T00:00:00Z", int(date.year()), unsigned(date.month()),
                       unsigned(date.day()));
}

struct RoleKey {
    std::string file;
    Key key;
    std::string id;
};

int generate_source(const fs::path& keys_dir, const fs::path& out, int years) {
    if (inside(keys_dir, ZODE_SOURCE_DIR)) die("the private keys must be kept outside the source tree");
    if (fs::exists(keys_dir)) die(fmt::format("{} exists already", keys_dir.string()));
    fs::create_directories(keys_dir);
    fs::permissions(keys_dir, fs::perms::owner_all);

    std::vector<RoleKey> keys;
    for (const char* name : {"root-1", "root-2", "root-3", "targets", "snapshot", "timestamp"})
        keys.push_back({name, generate("ED25519"), {}});

    json key_records = json::object();
    for (auto& k : keys) {
        json record = {{"keytype", "ed25519"}, {"scheme", "ed25519"},
                       {"keyval", {{"public", ed25519_public_hex(k.key.get())}}}};
        // Only ASCII text and integers: the compact dump of a sorted object is canonical JSON.
        k.id = hex(sha256(record.dump()));
        key_records[k.id] = record;
    }
    auto role = [&](std::initializer_list<int> members, int threshold) {
        json ids = json::array();
        for (int i : members) ids.push_back(keys[i].id);
        return json{{"keyids", ids}, {"threshold", threshold}};
    };
    json signed_part = {
        {"_type", "root"},
        {"spec_version", "1.0.0"},
        {"version", 1},
        {"expires", expiry(years)},
        {"consistent_snapshot", true},
        {"keys", key_records},
        {"roles",
         {{"root", role({0, 1, 2}, 2)},
          {"targets", role({3}, 1)},
          {"snapshot", role({4}, 1)},
          {"timestamp", role({5}, 1)}}},
    };
    const std::string message = signed_part.dump();
    json signatures = json::array();
    for (int i : {0, 1})
        signatures.push_back({{"keyid", keys[i].id}, {"sig", ed25519_sign_hex(keys[i].key.get(), message)}});
    const std::string root_json = json{{"signatures", signatures}, {"signed", signed_part}}.dump();

    Key notifications = generate("RSA", 2048);
    const std::string modulus = rsa_modulus(notifications.get());

    json source = {
        {"schema", 1},
        {"repository", kDefaultRepository},
        {"root_json", root_json},
        {"root_sha256", hex(sha256(root_json))},
        {"notifications_public", {{"e", 65537}, {"key_id", hex(sha256(modulus)).substr(0, 16)}, {"n", hex(modulus)}}},
    };

    for (auto& k : keys) write_private_key(keys_dir / (k.file + ".pem"), k.key.get());
    write_private_key(keys_dir / "notifications.pem", notifications.get());

    std::ofstream file(out, std::ios::binary | std::ios::trunc);
    file << source.dump(2);
    if (!file.flush()) die(fmt::format("cannot write {}", out.string()));
    std::printf("%s: %zu bytes, root %zu bytes\n", out.c_str(), source.dump(2).size(), root_json.size());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    fs::path keys_dir, out;
    int years = 10;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string option = argv[i];
        if (option == "--private-keys") keys_dir = argv[i + 1];
        else if (option == "--out") out = argv[i + 1];
        else if (option == "--years") years = std::stoi(argv[i + 1]);
    }
    if (keys_dir.empty() || out.empty() || years < 1) {
        std::fputs("usage: make_builtin_source --private-keys DIR --out FILE [--years N]\n", stderr);
        return 2;
    }
    try {
        return generate_source(keys_dir, out, years);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_builtin_source: %s\n", e.what());
        return 1;
    }
}
