// Virtual cards: file-backed disks with drive letters, lock and eject state,
// chosen geometry answers and injected faults. They let a user try the
// program without a card, let the real executables run where no card exists,
// and show the faults that hardware cannot produce on demand.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/storage_provider.h"
#include "platform/threads.h"
#include "platform/win32_names.h"

namespace brellow::sim {

enum class Geometry { Extended, LegacyOnly, None };

struct CardConfig {
    std::string backingFile;  // sparse file holding the card's bytes; created when missing
    ULONGLONG size = 0;       // 0: the backing file's own length
    DWORD sectorSize = 512;
    std::string letters;      // one volume per letter; empty: the card has no letter
    DWORD driveType = DRIVE_REMOVABLE;
    Geometry geometry = Geometry::Extended;
    int volumeExtents = 1;    // a volume spanning more than one extent
    ULONGLONG readRate = 0;   // bytes a second the card reads at most; 0: as fast as the file
};

// A Seek fault fails the seeks that would move the position to its offset,
// and leaves the position where it was.
enum class Io { Read, Write, Seek };

// Faults of one disk or file: each applies to the I/O calls whose byte range
// holds its offset, as many times as it says (-1: always).
class FaultSet {
public:
    void Fail(Io kind, ULONGLONG offset, int times, DWORD error = ERROR_CRC);
    // A read that holds the offset returns only the bytes before it.
    void ShortRead(ULONGLONG offset, int times = 1);
    // A read that holds the offset returns that byte inverted.
    void CorruptRead(ULONGLONG offset, int times = 1);
    // The next `times` flushes fail (-1: every flush).
    void FailFlush(int times, DWORD error = ERROR_IO_DEVICE);

    // Applied by the I/O paths: false (with the error) when the call must
    // fail; otherwise *length may shrink for a short read.
    bool BeforeIo(Io kind, ULONGLONG position, DWORD* length, DWORD* error);
    bool BeforeSeek(ULONGLONG target, DWORD* error);
    void AfterRead(ULONGLONG position, BYTE* data, DWORD length);
    bool BeforeFlush(DWORD* error);
    bool Empty();

private:
    enum class Kind { Fail, Short, Corrupt };
    struct Fault {
        Kind kind;
        Io io;
        ULONGLONG offset;
        int times;
        DWORD error;
    };
    static bool Holds(const Fault& fault, ULONGLONG position, DWORD length);
    static bool Use(Fault& fault);
    std::mutex mutex_;
    std::vector<Fault> faults_;
    int flushFailures_ = 0;
    DWORD flushError_ = 0;
};

// The volume lock of a disk or volume: one handle holds it at a time, and a
// test can make requests fail as if another process held it.
class VolumeLock {
public:
    bool Lock(const void* owner);
    bool Unlock(const void* owner);
    void Release(const void* owner);
    bool Held() const { return owner_ != nullptr; }
    void HoldElsewhere(int attempts) { failures_ = attempts; }

private:
    const void* owner_ = nullptr;
    int failures_ = 0;
};

struct IoRecord {
    ULONGLONG offset;
    DWORD length;
};

class VirtualVolume;

// One physical disk.
class VirtualCard {
public:
    VirtualCard(int diskNumber, CardConfig config, FileObject* backing);
    ~VirtualCard();

    int DiskNumber() const { return diskNumber_; }
    const CardConfig& Config() const { return config_; }
    FaultSet& Faults() { return faults_; }
    // The next `attempts` lock requests fail as if another process held the
    // card (-1: every request).
    void HoldLockElsewhere(int attempts);
    void Remove();  // the card is pulled: every call fails from now on

    bool Locked();
    // Whether the disk was ever opened with write access.
    bool OpenedForWriting();
    std::vector<IoRecord> Reads();   // every successful read, in order
    std::vector<IoRecord> Writes();  // every successful write, in order
    std::vector<DWORD> Controls();   // every control code sent to the disk
    // Every successful flush, as the number of writes the card had taken
    // when it came: a flush after the last write shows Writes().size().
    std::vector<std::size_t> Flushes();
    // Called before every read reaches the card, on the reading thread.
    void OnRead(std::function<void(ULONGLONG offset, DWORD length)> observer);
    // Called before every write reaches the card, on the writing thread.
    void OnWrite(std::function<void(ULONGLONG offset, DWORD length)> observer);
    // Called before every flush reaches the card, on the flushing thread.
    void OnFlush(std::function<void()> observer);
    // How the card answers the write-cache query: with the first `bytes`
    // bytes of a cache description whose write cache is on, or (-1, as
    // built) not at all. Every cache setting sent is kept.
    void AnswerCacheQuery(int bytes);
    std::vector<DISK_CACHE_INFORMATION> CacheSettings();

    // Used by the disk handles.
    bool ReadAt(ULONGLONG position, void* buffer, DWORD length, DWORD* done);
    bool WriteAt(ULONGLONG position, const void* buffer, DWORD length, DWORD* done);
    bool Flush();
    bool Control(const void* owner, DWORD code, const void* in, DWORD inSize, void* out,
                 DWORD outSize, DWORD* returned);
    void Release(const void* owner);
    bool Removed();
    void Opened(DWORD access);

private:
    bool CheckIo(ULONGLONG position, DWORD length, bool write);
    bool AnswerGeometry(DWORD code, void* out, DWORD outSize, DWORD* returned);
    bool AnswerCache(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize,
                     DWORD* returned);

    int diskNumber_;
    CardConfig config_;
    std::unique_ptr<FileObject> backing_;
    FaultSet faults_;
    std::mutex mutex_;
    VolumeLock lock_;
    bool removed_ = false;
    bool openedForWriting_ = false;
    std::vector<IoRecord> reads_;
    std::vector<IoRecord> writes_;
    std::vector<DWORD> controls_;
    std::vector<std::size_t> flushes_;
    int cacheAnswerBytes_ = -1;
    std::vector<DISK_CACHE_INFORMATION> cacheSettings_;
    std::function<void(ULONGLONG, DWORD)> readObserver_;
    std::function<void(ULONGLONG, DWORD)> writeObserver_;
    std::function<void()> flushObserver_;
};

// One drive letter: a volume of a card, or a root of its own (a system
// drive, a network drive, a CD-ROM) without a card behind it.
class VirtualVolume {
public:
    VirtualVolume(char letter, DWORD driveType, VirtualCard* card, ULONGLONG freeBytes);

    char Letter() const { return letter_; }
    DWORD DriveType() const { return driveType_; }
    VirtualCard* Card() const { return card_; }
    ULONGLONG FreeBytes() const { return freeBytes_; }
    void SetFreeBytes(ULONGLONG bytes) { freeBytes_ = bytes; }
    void HoldLockElsewhere(int attempts);
    void RefuseDismount() { refuseDismount_ = true; }
    void RefuseEject() { refuseEject_ = true; }

    bool Locked();
    bool Dismounted();
    bool Ejected();
    DWORD LastOpenAccess();
    std::vector<DWORD> Controls();

    // Used by the volume handles.
    void Opened(DWORD access);
    bool Control(const void* owner, DWORD code, const void* in, DWORD inSize, void* out,
                 DWORD outSize, DWORD* returned);
    void Release(const void* owner);

private:
    char letter_;
    DWORD driveType_;
    VirtualCard* card_;
    ULONGLONG freeBytes_;
    std::mutex mutex_;
    VolumeLock lock_;
    bool refuseDismount_ = false;
    bool refuseEject_ = false;
    bool dismounted_ = false;
    bool ejected_ = false;
    DWORD lastOpenAccess_ = 0;
    std::vector<DWORD> controls_;
};

// The provider of a world of virtual cards. Paths that name no virtual disk
// or volume (image files) go to the host provider.
class SimStorage : public StorageProvider {
public:
    explicit SimStorage(StorageProvider& host = NativeStorage());
    ~SimStorage() override;

    // nullptr when the backing file cannot be opened or sized.
    VirtualCard* AttachCard(int diskNumber, const CardConfig& config);
    VirtualVolume& AddRoot(char letter, DWORD driveType, ULONGLONG freeBytes = 0);
    VirtualVolume* Volume(char letter);
    // Faults for an ordinary file, by path, for every handle opened on it.
    FaultSet& FileFaults(const std::string& path);
    void SetCurrentDirectory(std::string directory) { currentDirectory_ = std::move(directory); }
    void SetVersion(DWORD major, DWORD minor);
    // Drives named by their Win32 names (false) or by device (true) whatever
    // the host does, so a test sees the words of either system.
    void SetNamesByDevice(bool byDevice) { namesByDevice_ = byDevice; }

    FileObject* Open(const char* path, DWORD access, DWORD share, DWORD disposition,
                     DWORD attributes) override;
    bool Delete(const char* path) override;
    DWORD LogicalDrives() override;
    DWORD DriveType(const char* root) override;
    bool FreeSpace(const char* root, ULONGLONG* availableToCaller, ULONGLONG* total,
                   ULONGLONG* free) override;
    DWORD CurrentDirectory(DWORD size, char* buffer) override;
    bool IsRoot(const char* path) override;
    bool Version(OSVERSIONINFOA* info) override;
    bool Find(const char* path, ULONGLONG* length) override { return host_.Find(path, length); }
    DriveNames NamesOfDrive(unsigned disk, char letter) override;
    std::string VolumeDeviceName(char letter) override;
    bool NamesDrivesByDevice() override {
        return namesByDevice_.value_or(host_.NamesDrivesByDevice());
    }
    bool LocksReadOnlyHandles() override { return host_.LocksReadOnlyHandles(); }
    std::string DeviceIdentity(const char* path) override;
    // A virtual disk or volume is a device, never a file.
    PathKind KindOfPath(const char* path) override;
    bool ReplaceWith(const char* from, const char* to) override {
        return host_.ReplaceWith(from, to);
    }
    std::string FileIdentity(const char* path) override { return host_.FileIdentity(path); }
    std::string WriteTarget(const char* path) override { return host_.WriteTarget(path); }
    bool PathFitsSystem(const char* path) override { return host_.PathFitsSystem(path); }

private:
    VirtualCard* Card(int diskNumber);

    StorageProvider& host_;
    std::map<int, std::unique_ptr<VirtualCard>> cards_;
    std::map<char, std::unique_ptr<VirtualVolume>> volumes_;
    std::map<std::string, std::unique_ptr<FaultSet>> fileFaults_;
    std::string currentDirectory_;
    DWORD versionMajor_ = 10;
    DWORD versionMinor_ = 0;
    std::optional<bool> namesByDevice_;
};

// Parses "file=PATH,size=BYTES,sector=512,letter=E,disk=1,type=removable,
// geometry=extended,rate=BYTES" into a card; false with a reason on a bad key or value.
struct CardSwitch {
    int diskNumber = 1;
    CardConfig config;
};
bool ParseCardSwitch(const std::string& text, CardSwitch* result, std::string* error);

// A clock whose Sleep returns at once after moving the time forward.
class ManualClock : public Clock {
public:
    void Sleep(DWORD milliseconds) override;
    DWORD Now() override;
    void Set(DWORD now);
    ULONGLONG Slept();  // total milliseconds slept so far
    // Called on the sleeping thread at every Sleep, with its length.
    void OnSleep(std::function<void(DWORD milliseconds)> observer);

private:
    std::function<void(DWORD)> sleepObserver_;
    std::mutex mutex_;
    DWORD now_ = 0;
    ULONGLONG slept_ = 0;
};

}  // namespace brellow::sim
