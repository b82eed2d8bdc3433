// The virtual world's provider: disk and volume paths reach the virtual cards,
// every other path reaches the host's files (through a fault filter when the
// test asked for one).
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "platform/sim/virtual_card.h"

namespace brellow::sim {
namespace {

bool MovePosition(ULONGLONG* position, LONGLONG distance, DWORD method, ULONGLONG end,
                  LONGLONG* result) {
    // An unknown method gives -1 and is refused together with any target before the start. From
    // 1000, a move of -1500 is refused; from an end of 4096, a move of -96 gives 4000. A target
    // past the end is allowed. The outputs are written on success alone.
    LONGLONG base = method == FILE_BEGIN     ? 0
                    : method == FILE_CURRENT ? static_cast<LONGLONG>(*position)
                    : method == FILE_END     ? static_cast<LONGLONG>(end)
                                             : -1;
    if (base < 0 || base + distance < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    *position = static_cast<ULONGLONG>(base + distance);
    *result = base + distance;
    return true;
}

// An open virtual disk. Each handle keeps its own position while the card is shared by reference,
// so the card has to outlive its handles.
class DiskHandle : public FileObject {
public:
    explicit DiskHandle(VirtualCard& card) : card_(card) {}
    ~DiskHandle() override { card_.Release(this); }

    bool Read(void* buffer, DWORD length, DWORD* done) override {
        if (!card_.ReadAt(position_, buffer, length, done)) return false;
        // Advances by the bytes really transferred; a failed read leaves the position where it
        // was.
        position_ += *done;
        return true;
    }
    bool Write(const void* buffer, DWORD length, DWORD* done) override {
        if (!card_.WriteAt(position_, buffer, length, done)) return false;
        position_ += *done;
        return true;
    }
    bool Seek(LONGLONG distance, DWORD method, LONGLONG* position) override {
        // The move is worked out on a copy, so neither an invalid target nor an injected fault
        // changes the handle's position.
        ULONGLONG target = position_;
        LONGLONG moved = 0;
        if (!MovePosition(&target, distance, method, card_.Config().size, &moved)) return false;
        DWORD error = 0;
        if (!card_.Faults().BeforeSeek(target, &error)) {
            SetLastError(error);
            return false;
        }
        position_ = target;
        *position = moved;
        return true;
    }
    bool Flush() override { return card_.Flush(); }
    bool SetEnd() override {
        // A disk has a fixed size, so its end cannot be moved.
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    bool Size(ULONGLONG* size) override {
        *size = card_.Config().size;
        return true;
    }
    bool Control(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize,
                 DWORD* returned) override {
        return card_.Control(this, code, in, inSize, out, outSize, returned);
    }

private:
    VirtualCard& card_;
    ULONGLONG position_ = 0;
};

// An open virtual volume, which serves control codes alone. Reading, writing, seeking and sizing
// are refused as not supported, while a flush succeeds because the handle has written nothing.
class VolumeHandle : public FileObject {
public:
    explicit VolumeHandle(VirtualVolume& volume) : volume_(volume) {}
    ~VolumeHandle() override { volume_.Release(this); }

    bool Read(void*, DWORD, DWORD*) override { return Refuse(); }
    bool Write(const void*, DWORD, DWORD*) override { return Refuse(); }
    bool Seek(LONGLONG, DWORD, LONGLONG*) override { return Refuse(); }
    bool Flush() override { return true; }
    bool SetEnd() override { return Refuse(); }
    bool Size(ULONGLONG*) override { return Refuse(); }
    bool Control(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize,
                 DWORD* returned) override {
        return volume_.Control(this, code, in, inSize, out, outSize, returned);
    }

private:
    static bool Refuse() {
        SetLastError(ERROR_NOT_SUPPORTED);
        return false;
    }
    VirtualVolume& volume_;
};

// A host file whose I/O passes through a test's faults.
class FaultyFile : public FileObject {
public:
    // Takes ownership of the host file, which the destructor deletes, but borrows the faults,
    // which must outlive it.
    FaultyFile(FileObject* file, FaultSet& faults) : file_(file), faults_(faults) {}
    ~FaultyFile() override { delete file_; }

    bool Read(void* buffer, DWORD length, DWORD* done) override {
        // Asked before the read moves it, so that both fault calls get the offset where the read
        // began.
        ULONGLONG position = Position();
        DWORD error = 0;
        // The length goes in by address, so a value changed by the faults is what the host file is
        // then asked for.
        if (!faults_.BeforeIo(Io::Read, position, &length, &error)) {
            SetLastError(error);
            return false;
        }
        if (!file_->Read(buffer, length, done)) return false;
        // Runs on the caller's own buffer after a successful read, over the bytes really read, so
        // whatever it changes there is what the caller sees.
        faults_.AfterRead(position, static_cast<BYTE*>(buffer), *done);
        return true;
    }
    bool Write(const void* buffer, DWORD length, DWORD* done) override {
        DWORD error = 0;
        DWORD allowed = length;
        if (!faults_.BeforeIo(Io::Write, Position(), &allowed, &error)) {
            SetLastError(error);
            return false;
        }
        return file_->Write(buffer, length, done);
    }
    // A seek that fails goes back to where it started.
    bool Seek(LONGLONG distance, DWORD method, LONGLONG* position) override {
        const ULONGLONG before = Position();
        // The host file moves first because the fault check needs the absolute target, which a
        // move from the current position or the end does not give beforehand.
        if (!file_->Seek(distance, method, position)) return false;
        DWORD error = 0;
        if (faults_.BeforeSeek(static_cast<ULONGLONG>(*position), &error)) return true;
        LONGLONG back = 0;
        file_->Seek(static_cast<LONGLONG>(before), FILE_BEGIN, &back);
        // Set after the seek back, which could otherwise replace the error with one of its own.
        SetLastError(error);
        return false;
    }
    bool Flush() override {
        DWORD error = 0;
        if (!faults_.BeforeFlush(&error)) {
            SetLastError(error);
            return false;
        }
        return file_->Flush();
    }
    bool SetEnd() override { return file_->SetEnd(); }
    bool Size(ULONGLONG* size) override { return file_->Size(size); }
    bool Control(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize,
                 DWORD* returned) override {
        return file_->Control(code, in, inSize, out, outSize, returned);
    }

private:
    // A seek of 0 from the current position reports it without moving. It goes straight to the
    // host file, so asking does not count as a seek for the faults.
    ULONGLONG Position() {
        LONGLONG position = 0;
        file_->Seek(0, FILE_CURRENT, &position);
        return static_cast<ULONGLONG>(position);
    }
    FileObject* file_;
    FaultSet& faults_;
};

constexpr char kDiskPrefix[] = "\\\\.\\PhysicalDrive";
// Also the beginning of the disk prefix. The two kinds of path stay apart because VolumeLetterOf
// wants a colon right after the first letter.
constexpr char kDevicePrefix[] = "\\\\.\\";

// The disk number of "\\.\PhysicalDriveN", or -1.
int DiskNumberOf(const char* path) {
    // Without the terminating zero, which sizeof counts.
    std::size_t prefix = sizeof kDiskPrefix - 1;
    if (std::strncmp(path, kDiskPrefix, prefix) != 0 || path[prefix] == '\0') return -1;
    int number = 0;
    for (const char* digit = path + prefix; *digit != '\0'; ++digit) {
        // The limit is tested before a digit is added, so five digits fit and a sixth gives -1,
        // long before an int could overflow. "123" builds up as 1, 12, 123.
        if (!std::isdigit(static_cast<unsigned char>(*digit)) || number > 9999) return -1;
        number = number * 10 + (*digit - '0');
    }
    return number;
}

// The letter of "\\.\X:", or 0.
char VolumeLetterOf(const char* path) {
    std::size_t prefix = sizeof kDevicePrefix - 1;
    if (std::strncmp(path, kDevicePrefix, prefix) != 0) return 0;
    const char* rest = path + prefix;
    // Exactly a letter and a colon: "\\.\e:" gives 'E', while "\\.\E:\" with its trailing
    // backslash gives 0.
    if (std::isalpha(static_cast<unsigned char>(rest[0])) && rest[1] == ':' && rest[2] == '\0')
        return static_cast<char>(std::toupper(static_cast<unsigned char>(rest[0])));
    return 0;
}

// The letter of a root such as "X:\", or 0.
char RootLetterOf(const char* root) {
    // What follows the colon is not looked at, so "e:\folder" gives 'E' as well. An empty string
    // stops at the letter test, before its second character would be read.
    if (root == nullptr || !std::isalpha(static_cast<unsigned char>(root[0])) || root[1] != ':')
        return 0;
    return static_cast<char>(std::toupper(static_cast<unsigned char>(root[0])));
}

}  // namespace

// The host provider is borrowed and must outlive this object.
SimStorage::SimStorage(StorageProvider& host) : host_(host) {}
SimStorage::~SimStorage() = default;

VirtualCard* SimStorage::AttachCard(int diskNumber, const CardConfig& config) {
    FileObject* backing = host_.Open(config.backingFile.c_str(), GENERIC_READ | GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, 0);
    // Only a card of a given size gets a new backing file: a mistyped path
    // must not become an empty card that "backs up" nothing.
    if (backing == nullptr && config.size != 0)
        backing = host_.Open(config.backingFile.c_str(), GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, CREATE_ALWAYS, 0);
    if (backing == nullptr) return nullptr;
    CardConfig sized = config;
    ULONGLONG length = 0;
    LONGLONG position = 0;
    bool ok = backing->Size(&length);
    // A size of 0 means the file's own length. Given a size, a shorter file is extended to it
    // below and a longer one is not cut.
    if (ok && sized.size == 0) sized.size = length;
    // A sparse backing file: the card's unwritten bytes read as zeros and cost nothing.
    if (ok && length < sized.size)
        ok = backing->Seek(static_cast<LONGLONG>(sized.size), FILE_BEGIN, &position) &&
             backing->SetEnd();
    // An empty file without a given size makes no card. The backing file still belongs to this
    // function here, so it is deleted; from the next step on it is handed to the card.
    if (!ok || sized.sectorSize == 0 || sized.size == 0) {
        delete backing;
        return nullptr;
    }
    auto card = std::make_unique<VirtualCard>(diskNumber, sized, backing);
    // Taken before the move into the map. The card itself stays at its address, so the pointer
    // remains good for the volumes and the caller.
    VirtualCard* result = card.get();
    cards_[diskNumber] = std::move(card);
    // Every letter gets a volume over the same card, so "ef" makes E and F. A volume already at
    // that letter is replaced.
    for (char letter : sized.letters) {
        char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
        volumes_[upper] = std::make_unique<VirtualVolume>(upper, sized.driveType, result, 0);
    }
    return result;
}

// Adds a volume with no card behind it, just a type and a number of free bytes. It replaces any
// volume at that letter, which ends references returned for the earlier one.
VirtualVolume& SimStorage::AddRoot(char letter, DWORD driveType, ULONGLONG freeBytes) {
    char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    auto& volume = volumes_[upper];
    volume = std::make_unique<VirtualVolume>(upper, driveType, nullptr, freeBytes);
    return *volume;
}

VirtualVolume* SimStorage::Volume(char letter) {
    // Letters are stored in upper case, so either case finds the volume. Looking up with find adds
    // no empty entry, which LogicalDrives would count as a drive.
    auto found = volumes_.find(static_cast<char>(std::toupper(static_cast<unsigned char>(letter))));
    return found != volumes_.end() ? found->second.get() : nullptr;
}

VirtualCard* SimStorage::Card(int diskNumber) {
    auto found = cards_.find(diskNumber);
    return found != cards_.end() ? found->second.get() : nullptr;
}

// Makes the fault set on the first request and returns the same one afterwards. The key is the
// path exactly as spelled, and Open wraps a file only if its entry exists by then, so faults must
// be requested before the file is opened, under the same spelling.
FaultSet& SimStorage::FileFaults(const std::string& path) {
    auto& faults = fileFaults_[path];
    if (!faults) faults = std::make_unique<FaultSet>();
    return *faults;
}

void SimStorage::SetVersion(DWORD major, DWORD minor) {
    versionMajor_ = major;
    versionMinor_ = minor;
}

FileObject* SimStorage::Open(const char* path, DWORD access, DWORD share, DWORD disposition,
                             DWORD attributes) {
    int diskNumber = DiskNumberOf(path);
    char letter = VolumeLetterOf(path);
    // Device paths never reach the host: a virtual world hides the real disks.
    if (diskNumber >= 0 || letter != 0) {
        VirtualCard* card = diskNumber >= 0 ? Card(diskNumber) : nullptr;
        VirtualVolume* volume = letter != 0 ? Volume(letter) : nullptr;
        // A removed card, a volume whose card is removed, and a number or letter with nothing
        // attached all look the same to the caller: file not found.
        if ((card != nullptr && card->Removed()) ||
            (volume != nullptr && volume->Card() != nullptr && volume->Card()->Removed()) ||
            (card == nullptr && volume == nullptr)) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return nullptr;
        }
        if (card != nullptr) {
            // The path names either a disk or a volume, so at most one of the two pointers is set.
            card->Opened(access);
            return new DiskHandle(*card);
        }
        volume->Opened(access);
        return new VolumeHandle(*volume);
    }
    FileObject* file = host_.Open(path, access, share, disposition, attributes);
    auto faults = fileFaults_.find(path);
    // A failed open is passed on as null, and a file for which no faults were requested is
    // returned unwrapped.
    if (file == nullptr || faults == fileFaults_.end()) return file;
    return new FaultyFile(file, *faults->second);
}

bool SimStorage::Delete(const char* path) { return host_.Delete(path); }

DWORD SimStorage::LogicalDrives() {
    DWORD mask = 0;
    // Bit 0 stands for A, so volumes A and E give 1 + 16 = 17. The host's own drives do not
    // appear.
    for (const auto& [letter, volume] : volumes_)
        if (letter >= 'A' && letter <= 'Z') mask |= 1u << (letter - 'A');
    return mask;
}

DWORD SimStorage::DriveType(const char* root) {
    // The host is not asked: a letter without a virtual volume counts as having no root.
    VirtualVolume* volume = RootLetterOf(root) != 0 ? Volume(RootLetterOf(root)) : nullptr;
    return volume != nullptr ? volume->DriveType() : DRIVE_NO_ROOT_DIR;
}

bool SimStorage::FreeSpace(const char* root, ULONGLONG* availableToCaller, ULONGLONG* total,
                           ULONGLONG* free) {
    VirtualVolume* volume = RootLetterOf(root) != 0 ? Volume(RootLetterOf(root)) : nullptr;
    // Unlike DriveType, this falls back to the host, so paths outside the virtual volumes still
    // get an answer. Below, a volume without a card reports its free bytes as its total too.
    if (volume == nullptr) return host_.FreeSpace(root, availableToCaller, total, free);
    *availableToCaller = *free = volume->FreeBytes();
    *total = volume->Card() != nullptr ? volume->Card()->Config().size : volume->FreeBytes();
    return true;
}

DWORD SimStorage::CurrentDirectory(DWORD size, char* buffer) {
    // While no directory has been set here, the host's is used.
    if (currentDirectory_.empty()) return host_.CurrentDirectory(size, buffer);
    DWORD length = static_cast<DWORD>(currentDirectory_.size());
    // Follows the Windows convention: too small a buffer gets the size needed with the terminating
    // zero, a success the length without it. For "C:\work", 7 characters, a buffer of 7 returns 8
    // and stays unwritten, and one of 8 is filled and returns 7.
    if (buffer == nullptr || size <= length) return length + 1;
    std::memcpy(buffer, currentDirectory_.c_str(), length + 1);
    return length;
}

bool SimStorage::IsRoot(const char* path) {
    // The letter test has already found a letter and a colon, so the third character can be read,
    // and the fourth only after a backslash. Anything but exactly "X:\" is left to the host.
    if (RootLetterOf(path) != 0 && path[2] == '\\' && path[3] == '\0') return true;
    return host_.IsRoot(path);
}

bool SimStorage::Version(OSVERSIONINFOA* info) {
    // If the host cannot tell, the structure is filled from scratch with 2, the NT platform. The
    // version numbers set here replace the host's in both cases, so the call succeeds either way.
    if (!host_.Version(info)) *info = OSVERSIONINFOA{sizeof(OSVERSIONINFOA), 0, 0, 0, 2, {}};
    info->dwMajorVersion = versionMajor_;
    info->dwMinorVersion = versionMinor_;
    return true;
}

namespace {

// The file's path from the root: a relative one joined to the current
// directory of the host. Kept apart from std::filesystem, which would bring
// calls into the Windows programs that Windows 5.1 lacks.
std::string WholePath(const std::string& path) {
    // A colon as second character counts as rooted, whatever comes after it.
    const bool rooted = !path.empty() && (path[0] == '/' || path[0] == '\\' ||
                                          (path.size() > 1 && path[1] == ':'));
    if (rooted) return path;
    char folder[4096] = {};
    const DWORD length = NativeStorage().CurrentDirectory(sizeof folder, folder);
    // 0 is a failure and a length of the buffer's size or more means the folder did not fit; in
    // both cases the path is returned as it came.
    if (length == 0 || length >= sizeof folder) return path;
    std::string whole(folder, length);
    // Taken from the folder itself, so the same code serves both path styles.
    const char separator = whole.find('\\') != std::string::npos ? '\\' : '/';
    // A root such as "/" already ends in its separator and must not get a second one. In "/work",
    // both "card.bin" and "./card.bin" become "/work/card.bin".
    if (whole.back() != separator) whole += separator;
    return whole + (path.compare(0, 2, std::string(".") + separator) == 0 ? path.substr(2) : path);
}

}  // namespace

// A virtual card is known by its backing file; the whole path of it is the
// name that stays, wherever a script runs from.
DriveNames SimStorage::NamesOfDrive(unsigned disk, char letter) {
    // Starts from the base class's names and not the host's, so a number without a virtual card
    // does not describe a real disk of the host.
    DriveNames names = StorageProvider::NamesOfDrive(disk, letter);
    if (VirtualCard* card = Card(static_cast<int>(disk))) {
        names.device = card->Config().backingFile;
        names.model = "Virtual card";
        names.id = WholePath(names.device);
    }
    return names;
}

// A virtual card's volume is its card, named by the card's file where the
// host names drives by device.
std::string SimStorage::VolumeDeviceName(char letter) {
    VirtualVolume* volume = Volume(letter);
    if (volume == nullptr || volume->Card() == nullptr || !NamesDrivesByDevice())
        return std::string();
    return volume->Card()->Config().backingFile;
}

std::string SimStorage::DeviceIdentity(const char* path) {
    // The disk path and the volume path of one card lead to the same card and so to the same
    // identity, which lets a caller see that "\\.\PhysicalDrive3" and "\\.\E:" are one device.
    VirtualCard* card = DiskNumberOf(path) >= 0 ? Card(DiskNumberOf(path)) : nullptr;
    if (card == nullptr && VolumeLetterOf(path) != 0) {
        VirtualVolume* volume = Volume(VolumeLetterOf(path));
        if (volume != nullptr) card = volume->Card();
    }
    if (card == nullptr) return host_.DeviceIdentity(path);
    // The backing file itself, however it was named: "./card.bin", a
    // symbolic link and a hard link are one card.
    const std::string& name = card->Config().backingFile;
    std::string file = host_.FileIdentity(name.c_str());
    // If the host cannot identify the file, its configured name stands in, and the identity then
    // depends on the spelling.
    return "vcard:" + (file.empty() ? name : file);
}

PathKind SimStorage::KindOfPath(const char* path) {
    // Device paths are answered before the host is asked, whether or not a card is attached there.
    if (DiskNumberOf(path) >= 0 || VolumeLetterOf(path) != 0) return PathKind::Other;
    return host_.KindOfPath(path);
}

}  // namespace brellow::sim
