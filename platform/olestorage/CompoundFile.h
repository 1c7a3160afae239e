#pragma once

// An OLE compound file (structured storage) being written: named streams and property
// sets are built in memory and laid out in one go by Commit.
//
// The constructor reserves a temporary file beside the target, so a folder that takes
// no new file fails at once. Commit writes the whole compound file there, flushes it
// and renames it onto the target; until then the target is untouched, and a
// CompoundFile destroyed without Commit (or whose Commit failed) removes its temporary
// file. One thread owns a CompoundFile; it is not reusable after Commit.

#include "platform/olestorage/OleGuid.h"
#include "platform/olestorage/OleStream.h"
#include "platform/olestorage/PropertySet.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace olestorage {

class CompoundFile {
public:
    // Throws OleStorageError (kCreate) when no temporary file can be made beside target.
    explicit CompoundFile(std::filesystem::path target);
    // A compound file held in memory only: Layout gives its bytes, to be written by the
    // caller; Commit is not available.
    CompoundFile();
    ~CompoundFile();
    CompoundFile(const CompoundFile&) = delete;
    CompoundFile& operator=(const CompoundFile&) = delete;

    // A new empty stream; replaces one of the same name. Names are 1 to 31 characters
    // without '/', '\\', ':' or '!' (kBadName otherwise). The reference stays valid until
    // the stream is removed or the file destroyed.
    OleStream& CreateStream(const std::string& name);
    // Drops a stream; nothing happens when none has that name.
    void RemoveStream(std::string_view name);
    [[nodiscard]] OleStream* FindStream(std::string_view name);

    // A property set stored in its own stream (kSummaryInformationStream, ...).
    PropertySet& CreatePropertySet(const std::string& streamName, OleGuid fmtid);

    // The class id of the root storage (null until set).
    void SetRootClassId(const OleGuid& clsid) { m_rootClassId = clsid; }

    // Lays out, writes and renames onto the target. Throws OleStorageError on any
    // failure, leaving the target as it was.
    void Commit();
    // The whole compound file as bytes. Throws OleStorageError when it cannot be laid out.
    [[nodiscard]] std::string Layout() const;
    // The same bytes handed to write in order, in pieces, without a copy of the whole
    // file (each piece is valid during its call only). Throws OleStorageError when they
    // cannot be laid out; what write throws passes through.
    void LayOut(const std::function<void(std::span<const std::uint8_t>)>& write) const;

    [[nodiscard]] const std::filesystem::path& Target() const noexcept { return m_target; }

private:
    void Discard() noexcept;
    static void CheckName(std::string_view name);

    std::filesystem::path m_target;
    std::filesystem::path m_tempPath;
    int m_tempFd = -1;
    bool m_committed = false;
    OleGuid m_rootClassId{};
    std::map<std::string, OleStream, std::less<>> m_streams;
    std::map<std::string, PropertySet, std::less<>> m_propertySets;
};

}  // namespace olestorage
