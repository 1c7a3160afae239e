#pragma once
// The program's path type: a UTF-16 path with the shell-style operations the program
// builds file names with. Every operation returns the buffer, so calls chain:
//   PathBuffer().SetSpecialFolder(kCsidlAppData).Append(u"Folvane").Append(u"Folvane.log")
//
// Paths are Linux paths: "/" separates components and "/" alone is the root. A path is
// at most kMaxPath characters; longer texts are cut. A value type; not shared between
// threads without a copy.

#include <string>
#include <string_view>

class PathBuffer {
public:
    // Linux allows 4,096 bytes in a path; 260 (the old Windows limit) would cut real paths.
    static constexpr size_t kMaxPath = 4096;

    // Special folders by their shell numbers.
    static constexpr int kCsidlPersonal = 0x05;    // documents
    static constexpr int kCsidlMyVideo = 0x0E;
    static constexpr int kCsidlAppData = 0x1A;     // per-user settings ($XDG_CONFIG_HOME)
    static constexpr int kCsidlLocalAppData = 0x1C; // per-user cache ($XDG_CACHE_HOME)
    static constexpr int kCsidlProfile = 0x28;     // home folder

    PathBuffer() = default;
    explicit PathBuffer(std::u16string_view path) { Assign(path); }

    PathBuffer& Assign(std::u16string_view path);
    PathBuffer& Assign(const PathBuffer& other) { return *this = other; }

    const char16_t* GetPath() const { return m_path.c_str(); }
    std::u16string ToWString() const { return m_path; }
    // The path as the operating system takes it.
    std::string ToUtf8() const;
    static constexpr size_t GetCapacity() { return kMaxPath; }
    bool IsEmpty() const { return m_path.empty(); }
    size_t GetLength() const { return m_path.size(); }

    // The path names an existing file or folder.
    bool Exists() const;
    bool IsFolder() const;

    // The file-name part (after the last "/"), as a pointer into the buffer.
    const char16_t* FindFileName() const;
    // The extension with its dot, or the terminating null when the name has none. A dot
    // that starts the name (".profile") or is followed by a space does not start one.
    const char16_t* FindExtension() const;

    // Replaces the extension (or appends it when there is none). `extension` has its dot.
    PathBuffer& RenameExtension(std::u16string_view extension);
    // Appends the extension when the name has none.
    PathBuffer& AddExtension(std::u16string_view extension);
    PathBuffer& RemoveExtension();
    // Removes the last component: "/a/b" -> "/a", "/a" -> "/", "a" -> "".
    PathBuffer& RemoveFileSpec();
    // Adds a trailing "/" unless there is one (nothing for an empty path).
    PathBuffer& AddBackslash();
    // Removes trailing "/" characters, keeping the root.
    PathBuffer& RemoveBackslash();
    // Joins a further component with exactly one "/" between them. Leading "/" of `more`
    // do not make it absolute: it stays below the buffer's folder.
    PathBuffer& Append(std::u16string_view more);
    // Puts double quotes around a path that contains a space.
    PathBuffer& QuoteSpaces();
    // "/" for an absolute path, empty for a relative one.
    PathBuffer& StripToRoot();
    bool IsRoot() const;
    // The containing folder, unless the buffer is the root.
    PathBuffer& ParentFolder();

    PathBuffer& SetTempFolder();
    // The running program's own path.
    PathBuffer& SetModuleFileName();
    // The file name in the running program's folder.
    PathBuffer& SetProgramFolderFile(std::u16string_view fileName);
    // A special folder by its shell number (not created); empty for an unknown number.
    PathBuffer& SetSpecialFolder(int csidl);
    // The documents folder; the home folder when there is none.
    PathBuffer& SetMyDocuments();
    // The videos folder when it exists, else the documents folder when it exists, else home.
    PathBuffer& SetMyVideos();
    // The folder of the system's programs.
    PathBuffer& SetSystemFolder();
    PathBuffer& SetCurrentFolder();

    // A fresh file "__XXXXXXXX__" (eight random upper-case hexadecimal digits) in the
    // temporary folder, created empty with mode 0600, so no other process can take the name
    // between the choice and the use. The caller deletes the file (see TempFile). Empty when
    // no file can be created.
    PathBuffer& MakeUniqueTempName();
    // While the path exists, rewrites it as "<path without extension>(<n>)<extension>"
    // with n = 1, 2, ...
    PathBuffer& MakeUniqueName();
    // Replaces the characters a file name cannot hold on the program's file systems:
    // '"' becomes '\'', each of * / : < > ? \ | becomes '_'.
    PathBuffer& SanitizeFileName();

    // The folder (file spec removed), the name without extension and the extension with its dot.
    void Split(std::u16string& folder, std::u16string& title, std::u16string& extension) const;
    PathBuffer& Combine(std::u16string_view folder, std::u16string_view name, std::u16string_view extension);

    bool operator==(const PathBuffer&) const = default;

private:
    size_t FileNameOffset() const;
    size_t ExtensionOffset() const;

    std::u16string m_path;
};
