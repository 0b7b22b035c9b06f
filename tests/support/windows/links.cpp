#include "support/links.hpp"

// windows.h first.
#include "platform/windows/native.hpp"

#include <stdexcept>

#include "core/path_text.hpp"

namespace zode::test {

namespace {

// Without the privilege or developer mode a plain user lacks, Windows makes a
// link only when asked to allow the unprivileged creation.
void make_link(const std::filesystem::path& target, const std::filesystem::path& link, DWORD flags) {
    if (!::CreateSymbolicLinkW(link.c_str(), target.c_str(), flags | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE))
        throw std::runtime_error("CreateSymbolicLinkW " + path_to_utf8(link) + ": " +
                                 platform::win::last_windows_error().full_text());
    // Wine 8 reports success and makes nothing: a fixture without its link
    // would test nothing.
    if (::GetFileAttributesW(link.c_str()) == INVALID_FILE_ATTRIBUTES)
        throw std::runtime_error("CreateSymbolicLinkW " + path_to_utf8(link) + " succeeded and made no link");
}

}  // namespace

void make_file_link(const std::filesystem::path& target, const std::filesystem::path& link) {
    make_link(target, link, 0);
}

void make_folder_link(const std::filesystem::path& target, const std::filesystem::path& link) {
    make_link(target, link, SYMBOLIC_LINK_FLAG_DIRECTORY);
}

}  // namespace zode::test
