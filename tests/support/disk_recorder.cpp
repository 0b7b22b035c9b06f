#include "support/disk_recorder.hpp"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <stdexcept>

#include <fmt/format.h>

#include "core/hash.hpp"
#include "core/path_text.hpp"
#include "platform/files.hpp"
#include "support/file_position.hpp"

namespace zode::test {

namespace fs = std::filesystem;
using platform::EntryKind;
using platform::FileCall;

namespace {

const char* call_name(FileCall call) {
    switch (call) {
        case FileCall::Write: return "write";
        case FileCall::SyncFile: return "fsync";
        case FileCall::Create: return "create";
        case FileCall::MakeFolder: return "mkdir";
        case FileCall::Rename: return "rename";
        case FileCall::RenameNoReplace: return "rename-noreplace";
        case FileCall::Link: return "link";
        case FileCall::Unlink: return "unlink";
        case FileCall::RemoveFolder: return "rmdir";
        case FileCall::SyncFolder: return "fsync-folder";
    }
    return "?";
}

std::string read_whole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path_to_utf8(path));
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void put_bytes(std::string& content, std::uint64_t offset, std::string_view data) {
    if (content.size() < offset + data.size()) content.resize(offset + data.size());
    content.replace(offset, data.size(), data);
}

}  // namespace

const char* cut_mode_name(CutMode mode) {
    switch (mode) {
        case CutMode::Kill: return "kill";
        case CutMode::Synced: return "power";
        case CutMode::Torn: return "power+torn";
    }
    return "?";
}

std::string DiskImage::key() const {
    std::string out;
    std::map<std::size_t, std::string> first;
    std::function<void(std::size_t, const std::string&)> walk = [&](std::size_t id, const std::string& path) {
        for (auto& [name, child] : nodes[id].entries) {
            std::string sub = path + "/" + name;
            const Node& node = nodes[child];
            out += sub;
            out += '\0';
            out += node.kind;
            if (auto [it, fresh] = first.try_emplace(child, sub); !fresh) {
                out += "=" + it->second;
            } else if (node.kind == 'd') {
                walk(child, sub);
            } else {
                out += sha256_hex(node.bytes);
            }
            out += '\n';
        }
    };
    walk(0, "");
    return out;
}

void DiskImage::write(const fs::path& to) const {
    fs::remove_all(to);
    fs::create_directories(to);
    std::map<std::size_t, fs::path> first;
    std::function<void(std::size_t, const fs::path&)> walk = [&](std::size_t id, const fs::path& dir) {
        for (auto& [name, child] : nodes[id].entries) {
            fs::path path = dir / path_from_utf8(name);
            const Node& node = nodes[child];
            if (auto [it, fresh] = first.try_emplace(child, path); !fresh) {
                fs::create_hard_link(it->second, path);
            } else if (node.kind == 'd') {
                fs::create_directory(path);
                walk(child, path);
            } else if (node.kind == 'l') {
                fs::create_symlink(node.bytes, path);
            } else {
                std::ofstream out(path, std::ios::binary);
                out.write(node.bytes.data(), static_cast<std::streamsize>(node.bytes.size()));
                if (!out) throw std::runtime_error("cannot write " + path_to_utf8(path));
            }
        }
    };
    walk(0, to);
}

DiskRecorder::DiskRecorder(fs::path root, Options options) : root_(std::move(root).lexically_normal()), options_(options) {
    initial_.nodes.push_back({'d', {}, {}});
    current_.nodes.push_back({'d', {}, {}});
    for (auto& entry : fs::directory_iterator(root_)) {
        std::size_t id = adopt(entry.path());
        std::string name = path_to_utf8(entry.path().filename());
        initial_.nodes[0].entries[name] = id;
        current_.nodes[0].entries[name] = id;
    }
    platform::set_file_hooks(this);
}

DiskRecorder::~DiskRecorder() { stop(); }

void DiskRecorder::stop() {
    if (!stopped_ && platform::file_hooks() == this) platform::set_file_hooks(nullptr);
    stopped_ = true;
}

std::size_t DiskRecorder::new_node(char kind) {
    initial_.nodes.push_back({kind, {}, {}});
    current_.nodes.push_back({kind, {}, {}});
    return current_.nodes.size() - 1;
}

// An entry that was there before recording (or made outside the file layer):
// part of the starting disk, all of it durable.
std::size_t DiskRecorder::adopt(const fs::path& real) {
    auto info = platform::entry_info(real);
    if (!info || info->kind == EntryKind::Missing) throw std::runtime_error("cannot adopt " + path_to_utf8(real));
    char kind = info->kind == EntryKind::Directory ? 'd' : info->kind == EntryKind::Link ? 'l' : 'f';
    std::size_t id = new_node(kind);
    inodes_[{info->device, info->inode}] = id;
    if (kind == 'f') {
        initial_.nodes[id].bytes = current_.nodes[id].bytes = read_whole(real);
    } else if (kind == 'l') {
        initial_.nodes[id].bytes = current_.nodes[id].bytes = path_to_utf8(fs::read_symlink(real));
    } else {
        for (auto& entry : fs::directory_iterator(real)) {
            std::size_t child = adopt(entry.path());
            std::string name = path_to_utf8(entry.path().filename());
            initial_.nodes[id].entries[name] = child;
            current_.nodes[id].entries[name] = child;
        }
    }
    return id;
}

std::string DiskRecorder::relative(const fs::path& path) const {
    fs::path normal = path.lexically_normal();
    fs::path rel = normal.lexically_relative(root_);
    if (rel.empty() || *rel.begin() == "..") return {};
    if (rel == ".") return ".";
    const std::u8string generic = rel.generic_u8string();
    return std::string(generic.begin(), generic.end());
}

// The node at `path` under the root, adopted from the disk when it was made
// outside the file layer; SIZE_MAX when it is not under the root or missing.
std::size_t DiskRecorder::known(const fs::path& path) {
    std::string rel = relative(path);
    if (rel.empty()) return SIZE_MAX;
    if (rel == ".") return 0;
    std::size_t id = 0;
    fs::path real = root_;
    for (auto& part : path_from_utf8(rel)) {
        real /= part;
        const std::string name = path_to_utf8(part);
        auto& entries = current_.nodes[id].entries;
        auto it = entries.find(name);
        if (it == entries.end()) {
            auto info = platform::entry_info(real);
            if (!info || info->kind == EntryKind::Missing) return SIZE_MAX;
            std::size_t child = adopt(real);
            entries[name] = child;
            initial_.nodes[id].entries[name] = child;
            it = entries.find(name);
        }
        id = it->second;
    }
    return id;
}

bool DiskRecorder::place_of(const fs::path& path, Place& out) {
    std::string rel = relative(path);
    if (rel.empty() || rel == ".") return false;
    fs::path r = path_from_utf8(rel);
    std::size_t folder = r.has_parent_path() ? known(root_ / r.parent_path()) : 0;
    if (folder == SIZE_MAX || current_.nodes[folder].kind != 'd') return false;
    out = {folder, path_to_utf8(r.filename())};
    return true;
}

namespace {

// The identity of an open file, which stays its caller's to close.
std::optional<std::pair<std::uint64_t, std::uint64_t>> identity_of(std::intptr_t native) {
    platform::File borrowed(native);
    auto info = platform::file_info(borrowed);
    (void)borrowed.release();
    if (!info) return std::nullopt;
    return std::pair{info->device, info->inode};
}

}  // namespace

std::size_t DiskRecorder::node_of_fd(std::intptr_t fd) const {
    auto identity = identity_of(fd);
    if (!identity) return SIZE_MAX;
    auto it = inodes_.find(*identity);
    return it == inodes_.end() ? SIZE_MAX : it->second;
}

void DiskRecorder::settle(std::size_t sync_index, std::size_t folder) {
    auto it = pending_.find(folder);
    if (it == pending_.end()) return;
    for (std::size_t i : it->second)
        if (--events_[i].waiting == 0) events_[i].durable_at = sync_index;
    pending_.erase(it);
}

int DiskRecorder::before(const platform::FileCallInfo& call) {
    std::lock_guard lock(mutex_);
    if (stopped_) return 0;
    if (call.call == FileCall::RenameNoReplace && options_.refuse_no_replace) return EINVAL;
    if (call.call == FileCall::Unlink && !options_.fail_unlink_of.empty() &&
        path_to_utf8(call.path->filename()) == options_.fail_unlink_of)
        return EIO;
    // What is renamed, linked or removed must be known before it goes.
    switch (call.call) {
        case FileCall::Create:  // may open a file already there
        case FileCall::Rename:
        case FileCall::RenameNoReplace:
        case FileCall::Link:
        case FileCall::Unlink:
        case FileCall::RemoveFolder: (void)known(*call.path); break;
        default: break;
    }
    return 0;
}

void DiskRecorder::after(const platform::FileCallInfo& call) {
    std::lock_guard lock(mutex_);
    if (stopped_) return;
    Event event{call.call};
    auto& nodes = current_.nodes;
    auto pend = [&](std::size_t folder) {
        pending_[folder].push_back(events_.size());
        ++event.waiting;
    };
    switch (call.call) {
        case FileCall::Write: {
            event.node = node_of_fd(call.fd);
            if (event.node == SIZE_MAX) return;
            event.data = std::string(call.data.substr(0, static_cast<std::size_t>(call.result)));
            event.offset = file_position(call.fd) - event.data.size();
            put_bytes(nodes[event.node].bytes, event.offset, event.data);
            event.text = fmt::format("write {} bytes at {}", event.data.size(), event.offset);
            break;
        }
        case FileCall::SyncFile:
            event.node = node_of_fd(call.fd);
            if (event.node == SIZE_MAX) return;
            event.text = "fsync";
            break;
        case FileCall::Create:
        case FileCall::MakeFolder: {
            Place place;
            if (!place_of(*call.path, place)) return;
            // A file that was there already (known since before()) is
            // emptied, not made: its content changes, its folder entry does not.
            if (auto it = nodes[place.folder].entries.find(place.name);
                call.call == FileCall::Create && it != nodes[place.folder].entries.end() &&
                it->second == node_of_fd(call.result)) {
                event.node = it->second;
                event.emptied = true;
                nodes[event.node].bytes.clear();
                event.text = fmt::format("truncate {}", relative(*call.path));
                break;
            }
            event.folder = place.folder;
            event.name = place.name;
            event.node = new_node(call.call == FileCall::Create ? 'f' : 'd');
            if (call.call == FileCall::Create) {
                if (auto identity = identity_of(call.result)) inodes_[*identity] = event.node;
            } else if (auto info = platform::entry_info(*call.path); info && info->kind != EntryKind::Missing) {
                inodes_[{info->device, info->inode}] = event.node;
            }
            nodes[place.folder].entries[place.name] = event.node;
            pend(place.folder);
            event.text = fmt::format("{} {}", call_name(call.call), relative(*call.path));
            break;
        }
        case FileCall::Rename:
        case FileCall::RenameNoReplace:
        case FileCall::Link: {
            Place from, to;
            bool inside_from = place_of(*call.path, from), inside_to = place_of(*call.target, to);
            if (!inside_from && !inside_to) return;
            if (!inside_from || !inside_to) throw std::runtime_error("a move across the recorded folder");
            auto it = nodes[from.folder].entries.find(from.name);
            if (it == nodes[from.folder].entries.end()) throw std::runtime_error("unknown " + path_to_utf8(*call.path));
            event.node = it->second;
            event.folder = from.folder;
            event.name = from.name;
            event.folder2 = to.folder;
            event.name2 = to.name;
            if (call.call != FileCall::Link) {
                nodes[from.folder].entries.erase(it);
                pend(from.folder);
            }
            nodes[to.folder].entries[to.name] = event.node;
            if (call.call == FileCall::Link || to.folder != from.folder) pend(to.folder);
            event.text = fmt::format("{} {} -> {}", call_name(call.call), relative(*call.path), relative(*call.target));
            break;
        }
        case FileCall::Unlink:
        case FileCall::RemoveFolder: {
            Place place;
            if (!place_of(*call.path, place)) return;
            auto it = nodes[place.folder].entries.find(place.name);
            if (it == nodes[place.folder].entries.end()) throw std::runtime_error("unknown " + path_to_utf8(*call.path));
            event.node = it->second;
            event.folder = place.folder;
            event.name = place.name;
            nodes[place.folder].entries.erase(it);
            pend(place.folder);
            event.text = fmt::format("{} {}", call_name(call.call), relative(*call.path));
            break;
        }
        case FileCall::SyncFolder: {
            std::size_t folder = known(*call.path);
            if (folder == SIZE_MAX) return;
            event.folder = folder;
            event.text = fmt::format("fsync-folder {}", relative(*call.path));
            settle(events_.size(), folder);
            break;
        }
    }
    events_.push_back(std::move(event));
}

std::string DiskRecorder::describe(std::size_t i) const {
    return i < events_.size() ? events_[i].text : "the end";
}

DiskImage DiskRecorder::disk(std::size_t n, CutMode mode) const { return cut(n, mode, nullptr); }

bool DiskRecorder::is_entry(std::size_t i) const {
    switch (events_[i].call) {
        case FileCall::Write:
        case FileCall::SyncFile:
        case FileCall::SyncFolder: return false;
        case FileCall::Create: return !events_[i].emptied;
        default: return true;
    }
}

DiskImage DiskRecorder::cut(std::size_t n, CutMode mode, const std::vector<char>* survives) const {
    auto reaches = [&](std::size_t i) { return survives && (*survives)[i]; };
    DiskImage image = initial_;
    // Contents as written and as flushed, of the files the changes touch only:
    // many states of one big tree are made.
    std::map<std::size_t, std::string> written, flushed;
    auto content = [&](std::map<std::size_t, std::string>& of, std::size_t id) -> std::string& {
        auto it = of.find(id);
        return it != of.end() ? it->second : of.emplace(id, initial_.nodes[id].bytes).first->second;
    };
    auto live = [&](std::size_t id) -> std::string& { return content(written, id); };
    auto kept = [&](std::size_t id) -> std::string& { return content(flushed, id); };
    std::size_t last_write = SIZE_MAX;
    for (std::size_t i = 0; i < n && i < events_.size(); ++i)
        if (events_[i].call == FileCall::Write) last_write = i;
    std::optional<std::pair<std::size_t, std::string>> torn;

    for (std::size_t i = 0; i < n && i < events_.size(); ++i) {
        const Event& e = events_[i];
        switch (e.call) {
            case FileCall::Write:
                if (mode == CutMode::Torn && i == last_write) {
                    std::string half = live(e.node);
                    put_bytes(half, e.offset, std::string_view(e.data).substr(0, (e.data.size() + 1) / 2));
                    torn.emplace(e.node, std::move(half));
                }
                put_bytes(live(e.node), e.offset, e.data);
                if (reaches(i)) put_bytes(kept(e.node), e.offset, e.data);
                continue;
            case FileCall::SyncFile:
                kept(e.node) = live(e.node);
                if (torn && torn->first == e.node) torn.reset();
                continue;
            case FileCall::SyncFolder: continue;
            case FileCall::Create:
                if (!e.emptied) break;
                live(e.node).clear();
                if (reaches(i)) kept(e.node).clear();
                if (torn && torn->first == e.node) torn.reset();
                continue;
            default: break;
        }
        if (mode != CutMode::Kill && !(e.durable_at < n) && !reaches(i)) continue;
        auto& from = image.nodes[e.folder].entries;
        switch (e.call) {
            case FileCall::Create:
            case FileCall::MakeFolder: from[e.name] = e.node; break;
            case FileCall::Rename:
            case FileCall::RenameNoReplace:
                if (auto it = from.find(e.name); it != from.end() && it->second == e.node) from.erase(it);
                image.nodes[e.folder2].entries[e.name2] = e.node;
                break;
            case FileCall::Link: image.nodes[e.folder2].entries[e.name2] = e.node; break;
            case FileCall::Unlink:
            case FileCall::RemoveFolder:
                if (auto it = from.find(e.name); it != from.end() && it->second == e.node) from.erase(it);
                break;
            default: break;
        }
    }
    for (auto& [id, bytes] : mode == CutMode::Kill ? written : flushed) image.nodes[id].bytes = std::move(bytes);
    if (torn) image.nodes[torn->first].bytes = std::move(torn->second);
    return image;
}

std::vector<std::pair<std::size_t, std::vector<std::size_t>>> DiskRecorder::unflushed(std::size_t n) const {
    n = std::min(n, events_.size());
    std::map<std::size_t, std::size_t> last_sync;  // file -> its last fsync before the cut
    for (std::size_t i = 0; i < n; ++i)
        if (events_[i].call == FileCall::SyncFile) last_sync[events_[i].node] = i;

    std::vector<char> open(n, 0);
    std::vector<std::vector<std::size_t>> needs(n);
    std::map<std::pair<std::size_t, std::string>, std::size_t> placed;  // entry -> the change that put it there
    std::map<std::size_t, std::size_t> made;                            // folder -> the change that made it
    std::map<std::size_t, std::vector<std::size_t>> taken_out;          // folder -> changes taking entries out
    std::map<std::size_t, std::size_t> emptied;                         // file -> its last emptying
    std::map<std::pair<std::size_t, std::string>, std::size_t> freed;   // name -> the change that took its entry
    for (std::size_t i = 0; i < n; ++i) {
        const Event& e = events_[i];
        if (!is_entry(i)) {
            if (e.call == FileCall::Write || e.call == FileCall::Create) {
                auto synced = last_sync.find(e.node);
                open[i] = synced == last_sync.end() || synced->second < i;
                if (auto it = emptied.find(e.node); it != emptied.end()) needs[i].push_back(it->second);
                if (e.call == FileCall::Create) emptied[e.node] = i;
            }
            continue;
        }
        open[i] = !(e.durable_at < n);
        auto need_folder = [&](std::size_t folder) {
            if (auto it = made.find(folder); it != made.end()) needs[i].push_back(it->second);
        };
        auto take = [&](std::size_t folder, const std::string& name) {
            if (auto it = placed.find({folder, name}); it != placed.end()) {
                needs[i].push_back(it->second);
                if (e.call != FileCall::Link) placed.erase(it);
            }
            if (e.call != FileCall::Link) {
                taken_out[folder].push_back(i);
                freed[{folder, name}] = i;
            }
        };
        // Only a rename replaces: any other new entry took a name found free.
        auto place = [&](std::size_t folder, const std::string& name) {
            if (auto it = freed.find({folder, name}); it != freed.end()) {
                if (e.call != FileCall::Rename) needs[i].push_back(it->second);
                freed.erase(it);
            }
            placed[{folder, name}] = i;
        };
        need_folder(e.folder);
        switch (e.call) {
            case FileCall::MakeFolder: made[e.node] = i; [[fallthrough]];
            case FileCall::Create: place(e.folder, e.name); break;
            case FileCall::Rename:
            case FileCall::RenameNoReplace:
            case FileCall::Link:
                take(e.folder, e.name);
                need_folder(e.folder2);
                place(e.folder2, e.name2);
                break;
            case FileCall::RemoveFolder:
                for (std::size_t j : taken_out[e.node]) needs[i].push_back(j);
                [[fallthrough]];
            case FileCall::Unlink: take(e.folder, e.name); break;
            default: break;
        }
    }

    std::vector<std::pair<std::size_t, std::vector<std::size_t>>> out;
    for (std::size_t i = 0; i < n; ++i) {
        if (!open[i]) continue;
        std::vector<char> in(n, 0);
        std::vector<std::size_t> closure, todo{i};
        while (!todo.empty()) {
            std::size_t j = todo.back();
            todo.pop_back();
            if (in[j] || !open[j]) continue;
            in[j] = 1;
            closure.push_back(j);
            todo.insert(todo.end(), needs[j].begin(), needs[j].end());
        }
        std::sort(closure.begin(), closure.end());
        out.emplace_back(i, std::move(closure));
    }
    return out;
}

std::vector<DiskImage> DiskRecorder::power_cuts(std::size_t n) const {
    n = std::min(n, events_.size());
    std::vector<DiskImage> states{disk(n, CutMode::Synced)};
    std::set<std::string> seen{states.front().key()};
    const auto changes = unflushed(n);
    std::vector<char> survives(n, 0);
    auto add = [&](std::initializer_list<const std::vector<std::size_t>*> sets) {
        for (auto* set : sets)
            for (std::size_t j : *set) survives[j] = 1;
        DiskImage image = cut(n, CutMode::Synced, &survives);
        for (auto* set : sets)
            for (std::size_t j : *set) survives[j] = 0;
        if (seen.insert(image.key()).second) states.push_back(std::move(image));
    };
    for (auto& change : changes) add({&change.second});
    if (changes.size() > kPairedChanges) return states;
    for (std::size_t a = 0; a < changes.size(); ++a)
        for (std::size_t b = a + 1; b < changes.size(); ++b) {
            auto holds = [](const std::vector<std::size_t>& set, std::size_t j) {
                return std::binary_search(set.begin(), set.end(), j);
            };
            // One needing the other is that one alone, already there.
            if (holds(changes[a].second, changes[b].first) || holds(changes[b].second, changes[a].first)) continue;
            add({&changes[a].second, &changes[b].second});
        }
    return states;
}

}  // namespace zode::test
