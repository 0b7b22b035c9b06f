/*
 * Tests the native folder picker through fake COM objects. A FakeDialog stands in for the system
 * IFileOpenDialog: it records the options, title and start folder it is given, and hands out a
 * FakeItem whose GetDisplayName yields a set path or a set failure. The factory made by giving()
 * passes that dialog to pick_path_native, or to folder_picker_over for the portable pick_path.
 * Each test then checks the return code, the UTF-16 buffer and the reference counts the picker
 * leaves behind. split_utf16_lines is checked for how it turns the buffer's text into paths.
 */
#include "platform/windows/folder_dialog.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/folder_picker.hpp"
#include "support/temp_dir.hpp"

namespace zode::platform::win {
namespace {

// The chosen item: its file-system path, or a failure of GetDisplayName.
class FakeItem final : public IShellItem {
public:
    // Holds the path to report and the HRESULT GetDisplayName returns; a failing result makes the
    // item refuse its name whatever the path.
    FakeItem(std::wstring path, HRESULT name_result) : path_(std::move(path)), name_result_(name_result) {}
    // Starts at 1 for the test's own hold. AddRef and Release change it but never delete the
    // object, since it lives inside FakeDialog or on the stack.
    ULONG refs = 1;

    // Refuses every interface, so the picker can use the item only through the IShellItem pointer
    // it was handed.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override { return --refs; }
    HRESULT STDMETHODCALLTYPE BindToHandler(IBindCtx*, REFGUID, REFIID, void**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetParent(IShellItem**) override { return E_NOTIMPL; }
    // Answers only SIGDN_FILESYSPATH, with a CoTaskMemAlloc copy that includes the terminating NUL
    // and must be freed with CoTaskMemFree, as SetFolder below does; for a path of 15 units, 16
    // wide characters are allocated and copied.
    HRESULT STDMETHODCALLTYPE GetDisplayName(SIGDN kind, LPWSTR* name) override {
        *name = nullptr;
        if (kind != SIGDN_FILESYSPATH) return E_INVALIDARG;
        if (FAILED(name_result_)) return name_result_;
        const std::size_t bytes = (path_.size() + 1) * sizeof(wchar_t);
        *name = static_cast<LPWSTR>(::CoTaskMemAlloc(bytes));
        std::copy(path_.c_str(), path_.c_str() + path_.size() + 1, *name);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetAttributes(SFGAOF, SFGAOF*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Compare(IShellItem*, SICHINTF, int*) override { return E_NOTIMPL; }

private:
    std::wstring path_;
    HRESULT name_result_;
};

// A dialog that records what it was told and answers Show as the case says.
class FakeDialog final : public IFileOpenDialog {
public:
    // What Show answers: S_OK lets the picker ask for the result,
    // HRESULT_FROM_WIN32(ERROR_CANCELLED) plays a cancel, and any other failure plays a broken
    // dialog.
    HRESULT show_result = S_OK;
    // The item GetResult hands out; tests replace it by assignment, and the new FakeItem brings
    // its own count of 1.
    FakeItem item{L"", S_OK};
    ULONG refs = 1;
    // Whatever SetOptions last stored; GetOptions reads it back, so a read-modify-write of the
    // options in the picker is seen whole.
    DWORD options = 0;
    std::wstring title;
    std::wstring folder;  // the display name of the item given to SetFolder
    bool shown = false;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override { return --refs; }
    HRESULT STDMETHODCALLTYPE Show(HWND) override {
        shown = true;
        return show_result;
    }
    HRESULT STDMETHODCALLTYPE SetFileTypes(UINT, const COMDLG_FILTERSPEC*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetFileTypeIndex(UINT) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetFileTypeIndex(UINT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Advise(IFileDialogEvents*, DWORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unadvise(DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetOptions(FILEOPENDIALOGOPTIONS value) override {
        options = value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetOptions(FILEOPENDIALOGOPTIONS* value) override {
        *value = options;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetDefaultFolder(IShellItem*) override { return E_NOTIMPL; }
    // Records the given item's file-system path so tests can see which folder the dialog would
    // open in; an item without such a path leaves folder empty.
    HRESULT STDMETHODCALLTYPE SetFolder(IShellItem* item) override {
        LPWSTR name = nullptr;
        if (SUCCEEDED(item->GetDisplayName(SIGDN_FILESYSPATH, &name))) folder = name;
        ::CoTaskMemFree(name);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetFolder(IShellItem**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetCurrentSelection(IShellItem**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetFileName(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetFileName(LPWSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetTitle(LPCWSTR value) override {
        title = value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetOkButtonLabel(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetFileNameLabel(LPCWSTR) override { return E_NOTIMPL; }
    // Adds a reference before handing out the embedded item, as a COM getter does, so the picker
    // must Release it once for item.refs to return to 1.
    HRESULT STDMETHODCALLTYPE GetResult(IShellItem** out) override {
        item.AddRef();
        *out = &item;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE AddPlace(IShellItem*, FDAP) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetDefaultExtension(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Close(HRESULT) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetClientGuid(REFGUID) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ClearClientData() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetFilter(IShellItemFilter*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetResults(IShellItemArray**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetSelectedItems(IShellItemArray**) override { return E_NOTIMPL; }
};

// Wraps the dialog as the factory the picker calls instead of creating the system dialog. The
// AddRef matches the Release the picker owes. The dialog is captured by reference and must outlive
// the factory.
DialogFactory giving(FakeDialog& dialog) {
    return [&dialog](IFileOpenDialog** out) {
        dialog.AddRef();
        *out = &dialog;
        return S_OK;
    };
}

// A path with non-ASCII letters and a space, to show that UTF-16 text passes unchanged from the
// item to the buffer.
const std::wstring kCyrillic = L"Z:\\Игры\\Мир танков";

// Every outcome of one dialog, through the native function and its buffer:
// what it returns, what the buffer then holds, and that the dialog and the
// item were given back.
TEST(PickPathNative, OutcomesOfTheDialog) {
    // out_len is the buffer length in UTF-16 units passed to pick_path_native. code is its return
    // value, an HRESULT as unsigned: 0 for a chosen path, 1 for a cancel. For example, E_FAIL
    // comes back as 0x80004005.
    struct Case {
        const char* what;
        HRESULT show;
        std::wstring chosen;
        HRESULT name;
        std::uint32_t out_len;
        std::uint32_t code;
        std::wstring text;
    } cases[] = {
        {"a Cyrillic path", S_OK, kCyrillic, S_OK, 65536, 0, kCyrillic},
        {"cancelled", HRESULT_FROM_WIN32(ERROR_CANCELLED), kCyrillic, S_OK, 65536, 1, L""},
        {"the dialog fails", E_FAIL, kCyrillic, S_OK, 65536, 0x80004005, L""},
        {"the item has no file-system path", S_OK, kCyrillic, E_INVALIDARG, 65536, 0x80070057, L""},
        // The path and its NUL must fit: as many units as the buffer is too long.
        {"a path of out_len units", S_OK, std::wstring(16, L'я'), S_OK, 16, 0x8007007A, L""},
        {"a path of out_len - 1 units", S_OK, std::wstring(15, L'я'), S_OK, 16, 0, std::wstring(15, L'я')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeDialog dialog;
        dialog.show_result = c.show;
        dialog.item = FakeItem(c.chosen, c.name);
        // Filled with 'x' so the check below reads the buffer up to its first NUL: on every
        // failure the picker must leave an empty string at the start, not the filler.
        std::vector<wchar_t> out(c.out_len, L'x');
        EXPECT_EQ(pick_path_native(kPickKindGame, nullptr, out.data(), c.out_len, giving(dialog)), c.code);
        EXPECT_EQ(std::wstring(out.data()), c.text);
        EXPECT_TRUE(dialog.shown);
        // The same options and title are expected in every case, the failing ones included, since
        // all of them reach Show.
        EXPECT_EQ(dialog.options, 0x868u);
        EXPECT_EQ(dialog.title, L"Выберите папку установленной игры или проекта");
        // Both counts back at 1 means every reference the picker took, from the factory and from
        // GetResult, was released on each outcome.
        EXPECT_EQ(dialog.refs, 1u);
        EXPECT_EQ(dialog.item.refs, 1u);
    }
}

TEST(PickPathNative, RefusesWhatItCannotAnswerBeforeAnyDialog) {
    FakeDialog dialog;
    std::vector<wchar_t> out(4, L'x');
    // No room for a NUL and a unit: the buffer stays as it was.
    EXPECT_EQ(pick_path_native(kPickKindGame, nullptr, out.data(), 1, giving(dialog)), 0x80070057u);
    // An out_len of 1 is refused before anything is written, so the filler is still there.
    EXPECT_EQ(out[0], L'x');
    EXPECT_EQ(pick_path_native(kPickKindGame, nullptr, nullptr, 65536, giving(dialog)), 0x80070057u);
    // A kind other than kPickKindGame is refused as well, but unlike the too-short buffer, the
    // first unit has been cleared to an empty string.
    EXPECT_EQ(pick_path_native(1, nullptr, out.data(), 4, giving(dialog)), 0x80070057u);
    EXPECT_EQ(out[0], L'\0');
    // None of the three refusals reached Show.
    EXPECT_FALSE(dialog.shown);
    // The system's failure to make a dialog is its code.
    auto no_class = [](IFileOpenDialog** out) {
        *out = nullptr;
        // A factory that fails as when the dialog's class is not registered; its HRESULT comes
        // back unchanged as the unsigned code.
        return REGDB_E_CLASSNOTREG;
    };
    EXPECT_EQ(pick_path_native(kPickKindGame, nullptr, out.data(), 4, no_class),
              static_cast<std::uint32_t>(REGDB_E_CLASSNOTREG));
}

// start is a real folder with a non-ASCII name; only that case should reach SetFolder.
TEST(PickPathNative, OpensInAnExistingStartFolderOnly) {
    test::TempDir dir;
    const std::filesystem::path start = dir / L"Мир танков";
    std::filesystem::create_directories(start);
    struct Case {
        const char* what;
        std::wstring start;
        bool set;
    } cases[] = {
        {"an existing folder", start.native(), true},
        {"a folder that is not there", (dir / L"нет такой").native(), false},
        {"an empty text", L"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeDialog dialog;
        dialog.item = FakeItem(kCyrillic, S_OK);
        std::vector<wchar_t> out(65536);
        EXPECT_EQ(pick_path_native(kPickKindGame, c.start.c_str(), out.data(), 65536, giving(dialog)), 0u);
        if (c.set) {
            // Compared with equivalent, not as text, so the recorded path may differ in spelling
            // from start as long as it names the same folder.
            EXPECT_TRUE(std::filesystem::equivalent(dialog.folder, start)) << std::filesystem::path(dialog.folder);
        } else {
            EXPECT_EQ(dialog.folder, L"");
        }
    }
}

// split_utf16_lines splits on line feeds, drops empty pieces and stops at the first NUL, so
// nothing after it becomes a path.
TEST(SplitUtf16Lines, PiecesUpToTheFirstNul) {
    struct Case {
        std::wstring text;
        std::vector<std::wstring> paths;
    } cases[] = {
        {L"C:\\a", {L"C:\\a"}},
        {L"C:\\a\nD:\\б", {L"C:\\a", L"D:\\б"}},
        {L"C:\\a\n", {L"C:\\a"}},
        {L"\n\nC:\\a\n\n", {L"C:\\a"}},
        {std::wstring(L"C:\\a\0D:\\b", 9), {L"C:\\a"}},
        {L"", {}},
        // An unpaired surrogate stays as the system gave it.
        {std::wstring(L"C:\\") + wchar_t(0xD800), {std::wstring(L"C:\\") + wchar_t(0xD800)}},
    };
    for (const Case& c : cases) {
        std::vector<std::wstring> got;
        // Compared as native wide strings, so the unpaired surrogate is checked unit for unit with
        // no conversion.
        for (const auto& p : split_utf16_lines(c.text)) got.push_back(p.native());
        EXPECT_EQ(got, c.paths);
    }
}

// The window's picker: the path chosen in the dialog, the cancel and a
// choice of no path as no path, a failure as the message with its code.
TEST(PickPath, ThroughTheNativeDialog) {
    FakeDialog dialog;
    dialog.item = FakeItem(kCyrillic, S_OK);
    // folder_picker_over builds the window's picker on the fake factory. "game" is accepted as a
    // kind; "file" at the end is not.
    auto chosen = pick_path("game", std::nullopt, folder_picker_over(giving(dialog)));
    ASSERT_TRUE(chosen) << chosen.error().full_text();
    ASSERT_EQ(chosen->size(), 1u);
    EXPECT_EQ(chosen->front().native(), kCyrillic);

    dialog.show_result = HRESULT_FROM_WIN32(ERROR_CANCELLED);
    auto cancelled = pick_path("game", std::nullopt, folder_picker_over(giving(dialog)));
    ASSERT_TRUE(cancelled);
    EXPECT_TRUE(cancelled->empty());

    dialog.show_result = S_OK;
    // A path of 65,536 units fails with the same code as the too-short buffer above, and the
    // picker reports it as its message followed by that code.
    dialog.item = FakeItem(std::wstring(65536, L'a'), S_OK);
    auto too_long = pick_path("game", std::nullopt, folder_picker_over(giving(dialog)));
    ASSERT_FALSE(too_long);
    EXPECT_EQ(too_long.error().short_text(), "Не удалось открыть системное окно выбора: 0x8007007A");

    // A dialog that answers with no path, or with line feeds alone: the empty
    // list, as for a cancel, and no error.
    for (const std::wstring& none : {std::wstring(), std::wstring(L"\n\n")}) {
        // Replacing the item between calls is fine because each pick takes and releases its own
        // references.
        dialog.item = FakeItem(none, S_OK);
        auto no_path = pick_path("game", std::nullopt, folder_picker_over(giving(dialog)));
        ASSERT_TRUE(no_path) << no_path.error().full_text();
        EXPECT_TRUE(no_path->empty());
    }

    // An unknown kind is reported with the picker's own message and no code.
    auto unknown = pick_path("file", std::nullopt, folder_picker_over(giving(dialog)));
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().short_text(), "Неизвестный вид выбора файла");
}

}  // namespace
}  // namespace zode::platform::win
