#pragma once

// Changes a test makes to the whole Windows system and takes back when it
// ends: a key in the registry, a drive letter for a folder.
// Windows only (tests/support/windows).

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/registry.hpp"

namespace zode::test {

// Creates `path` (with its values as plain strings) in one view of one root;
// the key and everything below it is deleted at the end.
class RegistryKeyWriter {
public:
    RegistryKeyWriter(platform::RegistryRoot root, platform::RegistryView view, std::string path,
                      const std::vector<std::pair<std::string, std::string>>& values);
    ~RegistryKeyWriter();
    RegistryKeyWriter(const RegistryKeyWriter&) = delete;
    RegistryKeyWriter& operator=(const RegistryKeyWriter&) = delete;

private:
    platform::RegistryRoot root_;
    platform::RegistryView view_;
    std::string path_;
};

// The folder as a new fixed drive under a free letter: the mount manager's
// Unix drive under Wine (what winecfg makes), a substituted drive on Windows.
class MappedDrive {
public:
    explicit MappedDrive(const std::filesystem::path& folder);
    ~MappedDrive();
    MappedDrive(const MappedDrive&) = delete;
    MappedDrive& operator=(const MappedDrive&) = delete;

    // "X:\".
    [[nodiscard]] const std::filesystem::path& root() const { return root_; }

private:
    wchar_t letter_ = 0;
    bool wine_ = false;
    std::filesystem::path folder_;
    std::filesystem::path root_;
};

}  // namespace zode::test
