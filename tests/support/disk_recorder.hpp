#pragma once

// The disk as a power cut could leave it. A DiskRecorder installs itself as the
// file layer's hooks and records every change under one folder; afterwards it
// gives, for a cut after any prefix of those changes, the folder as a crash
// would leave it: a killed process keeps everything, a power cut keeps file
// contents only as far as their last fsync and folder entries (new files and
// folders, renames, links, removals) only when each folder they change was
// fsynced after them. A rename stays one change: it survives only when both of
// its folders were fsynced after it.
//
// A power cut does not promise to lose what was not flushed in order: file
// systems persist unflushed changes in any order (Pillai et al., "All File
// Systems Are Not Created Equal", OSDI 2014, found that on common file systems,
// and programs whose safety silently rested on the order). power_cuts() gives
// the states a program has to survive for that: besides the one that loses
// every unflushed change, each one in which a single unflushed change reaches
// the disk, and each pair of them while a cut has at most kPairedChanges
// unflushed changes (the pairs grow as the square; past that only singles).
// An unflushed change is a folder entry (a create, a rename, a link, a removal)
// that no fsync of its folders has made durable yet, or a write or emptying of
// a file after that file's last fsync. A change reaches the disk only with what
// it needs, which then reaches it too: a rename, link or removal the entry it
// moves, links or removes; an entry in a new folder the creation of that
// folder; a new entry other than a replacing rename the change that freed its
// name (no state loses a file the program only moved aside); a folder's
// removal the removals of what it held; a write the emptying of its file
// before it. Surviving writes of one file are laid in their order
// over its flushed content. What is durable stays, as in disk().

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/file_hooks.hpp"

namespace zode::test {

enum class CutMode {
    Kill,    // the process ended: nothing is lost
    Synced,  // power cut: what was not flushed is lost
    Torn,    // power cut, and the last write reached the disk only in part
};
const char* cut_mode_name(CutMode mode);

// A folder tree held in memory: node 0 is the recorded folder.
struct DiskImage {
    struct Node {
        char kind = 'f';  // 'd' folder, 'f' file, 'l' link
        std::map<std::string, std::size_t> entries;
        std::string bytes;  // a file's content or a link's target
    };
    std::vector<Node> nodes;

    // Paths, kinds, contents and which names share a file, as one text.
    [[nodiscard]] std::string key() const;
    // Replaces `to` with this tree (names of one file become hard links).
    void write(const std::filesystem::path& to) const;
};

class DiskRecorder : public platform::FileHooks {
public:
    struct Options {
        // Acts as a file system without RENAME_NOREPLACE: renameat2 fails with EINVAL.
        bool refuse_no_replace = false;
        // Acts as a failing disk: every removal of a file of this name fails with EIO.
        std::string fail_unlink_of;
    };
    DiskRecorder(std::filesystem::path root, Options options);
    explicit DiskRecorder(std::filesystem::path root) : DiskRecorder(std::move(root), Options{}) {}
    ~DiskRecorder() override;
    DiskRecorder(const DiskRecorder&) = delete;
    DiskRecorder& operator=(const DiskRecorder&) = delete;

    // Stops recording (the destructor does too).
    void stop();
    // Changes recorded under the folder.
    [[nodiscard]] std::size_t changes() const { return events_.size(); }
    // "rename a/new-0 -> b/x.mtmod" for change i (0-based), paths under the folder.
    [[nodiscard]] std::string describe(std::size_t i) const;
    // The folder after the first n changes and a cut of the given kind.
    [[nodiscard]] DiskImage disk(std::size_t n, CutMode mode) const;
    // Every state a power cut after the first n changes may leave, each once:
    // first disk(n, CutMode::Synced), then those in which unflushed changes
    // reach the disk out of order (see above).
    [[nodiscard]] std::vector<DiskImage> power_cuts(std::size_t n) const;
    // Pairs of surviving changes are tried at cuts with at most this many unflushed.
    static constexpr std::size_t kPairedChanges = 16;

    int before(const platform::FileCallInfo& call) override;
    void after(const platform::FileCallInfo& call) override;

private:
    struct Event {
        platform::FileCall call;
        std::size_t folder = 0, folder2 = 0;
        std::string name, name2;
        std::size_t node = 0;
        std::uint64_t offset = 0;
        std::string data;
        std::string text;
        bool emptied = false;               // a Create that truncated a file already there
        std::size_t durable_at = SIZE_MAX;  // index of the folder fsync that makes it last
        int waiting = 0;                    // folders still to be fsynced for that
    };
    struct Place {
        std::size_t folder = 0;
        std::string name;
    };

    std::size_t adopt(const std::filesystem::path& real);
    std::size_t new_node(char kind);
    bool place_of(const std::filesystem::path& path, Place& out);
    std::size_t known(const std::filesystem::path& path);
    std::size_t node_of_fd(std::intptr_t fd) const;
    std::string relative(const std::filesystem::path& path) const;
    void settle(std::size_t sync_index, std::size_t folder);
    // The cut after n changes; with `survives` (one flag per change), the
    // flagged unflushed changes reach the disk too.
    DiskImage cut(std::size_t n, CutMode mode, const std::vector<char>* survives) const;
    bool is_entry(std::size_t i) const;
    // The unflushed changes at a cut after n, each with the closure of what it needs.
    std::vector<std::pair<std::size_t, std::vector<std::size_t>>> unflushed(std::size_t n) const;

    std::filesystem::path root_;
    Options options_;
    bool stopped_ = false;
    std::mutex mutex_;
    DiskImage initial_;                       // everything there at the start, all of it durable
    DiskImage current_;                       // the live tree as the changes left it
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::size_t> inodes_;  // (device, inode) -> node
    std::vector<Event> events_;
    std::map<std::size_t, std::vector<std::size_t>> pending_;  // folder -> changes not yet made durable
};

}  // namespace zode::test
