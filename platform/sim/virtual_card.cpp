/*
 * Simulates disks and drive letters on top of ordinary files, answering the reads, writes, flushes
 * and control codes that a program would send to Win32 devices. A disk transfer passes its
 * observer, then the removal and sector checks, then the injected faults, then the backing file,
 * and is recorded last, so the logs hold what really moved. Volumes keep lock, dismount and eject
 * state of their own and ask their card whether it was removed. Refusals follow Win32: false, with
 * the reason in SetLastError. Disks, volumes, fault sets and the clock each guard their state with
 * their own mutex, and observers run outside it.
 */
#include "platform/sim/virtual_card.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <thread>

namespace brellow::sim {

// ---- faults ----

void FaultSet::Fail(Io kind, ULONGLONG offset, int times, DWORD error) {
    std::lock_guard lock(mutex_);
    // Faults are appended and tried in the order they were added. A used-up one stays in the list
    // with times at 0, where Holds skips it.
    faults_.push_back({Kind::Fail, kind, offset, times, error});
}

void FaultSet::ShortRead(ULONGLONG offset, int times) {
    std::lock_guard lock(mutex_);
    faults_.push_back({Kind::Short, Io::Read, offset, times, 0});
}

void FaultSet::CorruptRead(ULONGLONG offset, int times) {
    std::lock_guard lock(mutex_);
    faults_.push_back({Kind::Corrupt, Io::Read, offset, times, 0});
}

void FaultSet::FailFlush(int times, DWORD error) {
    std::lock_guard lock(mutex_);
    // Unlike the I/O faults, flush failures do not add up: a second call replaces the count and
    // the error, and a count of 0 cancels them.
    flushFailures_ = times;
    flushError_ = error;
}

bool FaultSet::BeforeFlush(DWORD* error) {
    std::lock_guard lock(mutex_);
    if (flushFailures_ == 0) return true;
    // A negative count is left alone, which is what makes -1 fail every flush.
    if (flushFailures_ > 0) --flushFailures_;
    *error = flushError_;
    return false;
}

bool FaultSet::Empty() {
    std::lock_guard lock(mutex_);
    // Used-up I/O faults still count here because they are not erased, while flush failures stop
    // counting once they reach 0.
    return faults_.empty() && flushFailures_ == 0;
}

bool FaultSet::Holds(const Fault& fault, ULONGLONG position, DWORD length) {
    // The order of the tests matters: the offsets are unsigned, so the subtraction is meaningful
    // only once offset >= position is known. Subtracting also avoids the overflow that position +
    // length could have. At position 512 with length 512, offsets 512 to 1023 are held and 1024 is
    // not (512 < 512 fails); a length of 0 holds nothing.
    return fault.times != 0 && fault.offset >= position && fault.offset - position < length;
}

bool FaultSet::Use(Fault& fault) {
    if (fault.times == 0) return false;
    if (fault.times > 0) --fault.times;
    return true;
}

bool FaultSet::BeforeIo(Io kind, ULONGLONG position, DWORD* length, DWORD* error) {
    // Corrupt faults are passed over without being used up, since they act on data that only
    // AfterRead has.
    std::lock_guard lock(mutex_);
    for (Fault& fault : faults_) {
        if (fault.io != kind || !Holds(fault, position, *length)) continue;
        if (fault.kind == Kind::Fail && Use(fault)) {
            *error = fault.error;
            return false;
        }
        // A shortened length also narrows the range for the faults later in the list. For a read
        // of 1024 bytes at 0, a short fault at 600 leaves 600 bytes, so a later fault at 700
        // neither fires nor loses a use. A fault right at the position leaves a length of 0.
        if (fault.kind == Kind::Short && Use(fault))
            *length = static_cast<DWORD>(fault.offset - position);
    }
    return true;
}

bool FaultSet::BeforeSeek(ULONGLONG target, DWORD* error) {
    // A seek moves no bytes; a length of 1 makes Holds match only when the target is exactly the
    // fault's offset.
    DWORD length = 1;
    return BeforeIo(Io::Seek, target, &length, error);
}

void FaultSet::AfterRead(ULONGLONG position, BYTE* data, DWORD length) {
    // The length must be the count really delivered, so that a fault beyond a short read is
    // neither applied nor used up. Inverting turns 0x0F into 0xF0, and two faults on one offset
    // cancel each other out.
    std::lock_guard lock(mutex_);
    for (Fault& fault : faults_)
        if (fault.kind == Kind::Corrupt && Holds(fault, position, length) && Use(fault))
            data[fault.offset - position] = static_cast<BYTE>(~data[fault.offset - position]);
}

// ---- locks ----

bool VolumeLock::Lock(const void* owner) {
    // Injected failures come first and refuse even the present holder. With none left, the same
    // owner may lock again, but the locks do not nest: one Unlock frees it. There is no mutex
    // here, so the disk or volume that has the lock must call with its own mutex held.
    if (failures_ != 0 || (owner_ != nullptr && owner_ != owner)) {
        if (failures_ > 0) --failures_;
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    owner_ = owner;
    return true;
}

bool VolumeLock::Unlock(const void* owner) {
    if (owner_ != owner) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return false;
    }
    owner_ = nullptr;
    return true;
}

void VolumeLock::Release(const void* owner) {
    // Unlike Unlock, a release by someone other than the holder is silently ignored, so one
    // handle's release cannot drop another handle's lock.
    if (owner_ == owner) owner_ = nullptr;
}

// ---- disks ----

VirtualCard::VirtualCard(int diskNumber, CardConfig config, FileObject* backing)
    : diskNumber_(diskNumber), config_(std::move(config)), backing_(backing) {}

// The backing file object goes with the card, which took ownership of the pointer given to the
// constructor.
VirtualCard::~VirtualCard() = default;

void VirtualCard::HoldLockElsewhere(int attempts) {
    std::lock_guard lock(mutex_);
    lock_.HoldElsewhere(attempts);
}

void VirtualCard::Remove() {
    std::lock_guard lock(mutex_);
    removed_ = true;
}

bool VirtualCard::Removed() {
    std::lock_guard lock(mutex_);
    return removed_;
}

void VirtualCard::Opened(DWORD access) {
    std::lock_guard lock(mutex_);
    // The flag only ever goes up: a later read-only open does not clear it.
    if ((access & GENERIC_WRITE) != 0) openedForWriting_ = true;
}

bool VirtualCard::OpenedForWriting() {
    std::lock_guard lock(mutex_);
    return openedForWriting_;
}

bool VirtualCard::Locked() {
    std::lock_guard lock(mutex_);
    return lock_.Held();
}

std::vector<IoRecord> VirtualCard::Reads() {
    std::lock_guard lock(mutex_);
    // A copy made under the lock, so the caller can walk it while other threads go on
    // transferring.
    return reads_;
}

std::vector<IoRecord> VirtualCard::Writes() {
    std::lock_guard lock(mutex_);
    return writes_;
}

void VirtualCard::OnRead(std::function<void(ULONGLONG, DWORD)> observer) {
    std::lock_guard lock(mutex_);
    // Replaces the earlier observer. A read that has already copied the old one may still call it
    // after this returns.
    readObserver_ = std::move(observer);
}

void VirtualCard::OnWrite(std::function<void(ULONGLONG, DWORD)> observer) {
    std::lock_guard lock(mutex_);
    writeObserver_ = std::move(observer);
}

std::vector<std::size_t> VirtualCard::Flushes() {
    std::lock_guard lock(mutex_);
    return flushes_;
}

void VirtualCard::OnFlush(std::function<void()> observer) {
    std::lock_guard lock(mutex_);
    flushObserver_ = std::move(observer);
}

std::vector<DWORD> VirtualCard::Controls() {
    std::lock_guard lock(mutex_);
    return controls_;
}

// Raw disk I/O moves whole sectors, as a real disk insists on.
bool VirtualCard::CheckIo(ULONGLONG position, DWORD length, bool write) {
    // Needs mutex_ held by the caller. Removal is tested first, so a pulled card reports that even
    // for a misaligned request.
    if (removed_) {
        SetLastError(ERROR_DEVICE_NOT_CONNECTED);
        return false;
    }
    if (position % config_.sectorSize != 0 || length % config_.sectorSize != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    // Comparing with the space left avoids overflow in position + length. With a size of 1024,
    // writing 1024 bytes at 512 fails because 1024 > 512. Reads are not bounded here; ReadAt trims
    // them instead.
    if (write && (position > config_.size || length > config_.size - position)) {
        SetLastError(ERROR_SECTOR_NOT_FOUND);
        return false;
    }
    return true;
}

bool VirtualCard::ReadAt(ULONGLONG position, void* buffer, DWORD length, DWORD* done) {
    std::function<void(ULONGLONG, DWORD)> observer;
    {
        std::lock_guard lock(mutex_);
        observer = readObserver_;
    }
    // Outside the lock, so that an observer may wait for the program to react.
    if (observer) observer(position, length);
    // The lock is taken only after the observer has returned, so a card removed by the observer
    // already fails this very read.
    std::unique_lock lock(mutex_);
    *done = 0;
    // Alignment is checked on the requested length, before a fault can cut it, so a short read may
    // still deliver part of a sector.
    if (!CheckIo(position, length, false)) return false;
    DWORD error = 0;
    if (!faults_.BeforeIo(Io::Read, position, &length, &error)) {
        SetLastError(error);
        return false;
    }
    if (position >= config_.size) return true;  // past the end: nothing to read
    // The last read is cut at the end of the card: with a size of 1536, a read of 1024 at 1024
    // becomes 512. The result fits a DWORD because it is less than length.
    if (length > config_.size - position) length = static_cast<DWORD>(config_.size - position);
    LONGLONG moved = 0;
    // The seek and the transfer share the one file position of backing_, so both must happen under
    // the same hold of mutex_.
    if (!backing_->Seek(static_cast<LONGLONG>(position), FILE_BEGIN, &moved) ||
        !backing_->Read(buffer, length, done))
        return false;
    faults_.AfterRead(position, static_cast<BYTE*>(buffer), *done);
    reads_.push_back({position, *done});
    // The product is worked out in 64 bits, as a few megabytes times 1000 would overflow a DWORD.
    // At a rate of 1000000, a read of 65536 bytes waits 65 ms.
    if (config_.readRate != 0) {
        // A slow card for the tests that must catch a transfer still running;
        // real time, whatever clock the program was given.
        const ULONGLONG milliseconds = ULONGLONG{*done} * 1000 / config_.readRate;
        // Let go before sleeping, so other threads can still use, inspect or remove the card
        // during a slow read.
        lock.unlock();
        RealClock().Sleep(static_cast<DWORD>(std::min<ULONGLONG>(milliseconds, 60000)));
    }
    return true;
}

bool VirtualCard::WriteAt(ULONGLONG position, const void* buffer, DWORD length, DWORD* done) {
    std::function<void(ULONGLONG, DWORD)> observer;
    {
        std::lock_guard lock(mutex_);
        observer = writeObserver_;
    }
    if (observer) observer(position, length);
    std::lock_guard lock(mutex_);
    *done = 0;
    if (!CheckIo(position, length, true)) return false;
    DWORD error = 0;
    // Short faults are only created for reads, so the value comes back unchanged and the write
    // below uses the full length.
    DWORD allowed = length;
    if (!faults_.BeforeIo(Io::Write, position, &allowed, &error)) {
        SetLastError(error);
        return false;
    }
    LONGLONG moved = 0;
    if (!backing_->Seek(static_cast<LONGLONG>(position), FILE_BEGIN, &moved) ||
        !backing_->Write(buffer, length, done))
        return false;
    writes_.push_back({position, *done});
    return true;
}

// The backing file is the medium: what was written is already there for any
// reader, so a flush only has to be counted, or to fail when told to.
bool VirtualCard::Flush() {
    std::function<void()> observer;
    {
        std::lock_guard lock(mutex_);
        observer = flushObserver_;
    }
    if (observer) observer();
    std::lock_guard lock(mutex_);
    if (removed_) {
        SetLastError(ERROR_DEVICE_NOT_CONNECTED);
        return false;
    }
    DWORD error = 0;
    if (!faults_.BeforeFlush(&error)) {
        SetLastError(error);
        return false;
    }
    // Storing the count of writes places the flush among them: after three writes it adds 3, and a
    // second flush with no write between adds 3 again.
    flushes_.push_back(writes_.size());
    return true;
}

bool VirtualCard::AnswerGeometry(DWORD code, void* out, DWORD outSize, DWORD* returned) {
    bool extended = code == IOCTL_DISK_GET_DRIVE_GEOMETRY_EX;
    if (config_.geometry == Geometry::None ||
        (extended && config_.geometry == Geometry::LegacyOnly)) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return false;
    }
    // DISK_GEOMETRY is the first member of DISK_GEOMETRY_EX, so one filled answer serves both
    // codes and only the number of bytes copied differs.
    DWORD needed = extended ? sizeof(DISK_GEOMETRY_EX) : sizeof(DISK_GEOMETRY);
    if (out == nullptr || outSize < needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return false;
    }
    DISK_GEOMETRY_EX answer{};
    answer.Geometry.MediaType = config_.driveType == DRIVE_REMOVABLE ? RemovableMedia : FixedMedia;
    answer.Geometry.TracksPerCylinder = 255;
    answer.Geometry.SectorsPerTrack = 63;
    answer.Geometry.BytesPerSector = config_.sectorSize;
    // Whole cylinders only. With 512-byte sectors a cylinder is 8225280 bytes, so a card of
    // 8000000000 bytes gives 972 and the product of the geometry falls 5027840 bytes short;
    // DiskSize carries the exact size.
    answer.Geometry.Cylinders =
        static_cast<LONGLONG>(config_.size / (255ull * 63ull * config_.sectorSize));
    answer.DiskSize = static_cast<LONGLONG>(config_.size);
    std::memcpy(out, &answer, needed);
    *returned = needed;
    return true;
}

void VirtualCard::AnswerCacheQuery(int bytes) {
    std::lock_guard lock(mutex_);
    cacheAnswerBytes_ = bytes;
}

std::vector<DISK_CACHE_INFORMATION> VirtualCard::CacheSettings() {
    std::lock_guard lock(mutex_);
    return cacheSettings_;
}

bool VirtualCard::AnswerCache(DWORD code, const void* in, DWORD inSize, void* out,
                              DWORD outSize, DWORD* returned) {
    // A negative count refuses the set request as well as the query.
    if (cacheAnswerBytes_ < 0) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return false;
    }
    if (code == IOCTL_DISK_SET_CACHE_INFORMATION) {
        if (in == nullptr || inSize < sizeof(DISK_CACHE_INFORMATION)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return false;
        }
        DISK_CACHE_INFORMATION setting{};
        std::memcpy(&setting, in, sizeof setting);
        // The setting is only kept for CacheSettings; later queries still answer with both caches
        // on.
        cacheSettings_.push_back(setting);
        return true;
    }
    DISK_CACHE_INFORMATION answer{};
    answer.ReadCacheEnabled = 1;
    answer.WriteCacheEnabled = 1;
    // The answer is the smallest of the chosen count, the caller's buffer and the structure. A cut
    // answer still succeeds, so with a count of 5 the caller can tell only from *returned being 5.
    DWORD length = std::min<DWORD>(static_cast<DWORD>(cacheAnswerBytes_), outSize);
    length = std::min<DWORD>(length, sizeof answer);
    std::memcpy(out, &answer, length);
    *returned = length;
    return true;
}

namespace {

// partition: 0 for the disk itself, else the volume's 1-based place on it.
bool AnswerDeviceNumber(int disk, DWORD partition, void* out, DWORD outSize, DWORD* returned) {
    if (out == nullptr || outSize < sizeof(STORAGE_DEVICE_NUMBER)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return false;
    }
    STORAGE_DEVICE_NUMBER answer{FILE_DEVICE_DISK, static_cast<DWORD>(disk), partition};
    std::memcpy(out, &answer, sizeof answer);
    *returned = sizeof answer;
    return true;
}

}  // namespace

bool VirtualCard::Control(const void* owner, DWORD code, const void* in, DWORD inSize, void* out,
                          DWORD outSize, DWORD* returned) {
    // Held through the whole switch, so the Answer helpers must not lock mutex_ again: std::mutex
    // is not recursive.
    std::lock_guard lock(mutex_);
    // Logged before any check, so refused and unknown codes show up in Controls too.
    controls_.push_back(code);
    *returned = 0;
    if (removed_) {
        SetLastError(ERROR_DEVICE_NOT_CONNECTED);
        return false;
    }
    switch (code) {
        case FSCTL_LOCK_VOLUME: return lock_.Lock(owner);
        case FSCTL_UNLOCK_VOLUME: return lock_.Unlock(owner);
        case IOCTL_DISK_GET_DRIVE_GEOMETRY:
        case IOCTL_DISK_GET_DRIVE_GEOMETRY_EX:
            return AnswerGeometry(code, out, outSize, returned);
        case IOCTL_DISK_GET_CACHE_INFORMATION:
        case IOCTL_DISK_SET_CACHE_INFORMATION:
            return AnswerCache(code, in, inSize, out, outSize, returned);
        // Accepted without any effect: ejecting through the disk neither marks a volume as ejected
        // nor removes the card.
        case IOCTL_STORAGE_MEDIA_REMOVAL:
        case IOCTL_STORAGE_EJECT_MEDIA:
        case IOCTL_DISK_DELETE_DRIVE_LAYOUT:
            return true;
        case IOCTL_STORAGE_GET_DEVICE_NUMBER:
            return AnswerDeviceNumber(diskNumber_, 0, out, outSize, returned);
        default:
            SetLastError(ERROR_NOT_SUPPORTED);
            return false;
    }
}

void VirtualCard::Release(const void* owner) {
    std::lock_guard lock(mutex_);
    lock_.Release(owner);
}

// ---- volumes ----

VirtualVolume::VirtualVolume(char letter, DWORD driveType, VirtualCard* card, ULONGLONG freeBytes)
    : letter_(letter), driveType_(driveType), card_(card), freeBytes_(freeBytes) {}

void VirtualVolume::HoldLockElsewhere(int attempts) {
    std::lock_guard lock(mutex_);
    // This lock is separate from the card's own, so holding one leaves requests on the other
    // untouched.
    lock_.HoldElsewhere(attempts);
}

bool VirtualVolume::Locked() {
    std::lock_guard lock(mutex_);
    return lock_.Held();
}

bool VirtualVolume::Dismounted() {
    std::lock_guard lock(mutex_);
    return dismounted_;
}

bool VirtualVolume::Ejected() {
    std::lock_guard lock(mutex_);
    return ejected_;
}

DWORD VirtualVolume::LastOpenAccess() {
    std::lock_guard lock(mutex_);
    return lastOpenAccess_;
}

std::vector<DWORD> VirtualVolume::Controls() {
    std::lock_guard lock(mutex_);
    return controls_;
}

void VirtualVolume::Opened(DWORD access) {
    std::lock_guard lock(mutex_);
    // Only the latest access is kept, whereas the card remembers any open for writing.
    lastOpenAccess_ = access;
}

bool VirtualVolume::Control(const void* owner, DWORD code, const void* in, DWORD inSize,
                            void* out, DWORD outSize, DWORD* returned) {
    std::lock_guard lock(mutex_);
    controls_.push_back(code);
    *returned = 0;
    // Removed takes the card's mutex while this volume's is held. The order is always volume, then
    // card; code that holds a card's mutex must not call into a volume, or the two could deadlock.
    if (card_ != nullptr && card_->Removed()) {
        SetLastError(ERROR_DEVICE_NOT_CONNECTED);
        return false;
    }
    switch (code) {
        case FSCTL_LOCK_VOLUME: return lock_.Lock(owner);
        case FSCTL_UNLOCK_VOLUME: return lock_.Unlock(owner);
        case FSCTL_DISMOUNT_VOLUME:
            if (refuseDismount_) {
                SetLastError(ERROR_ACCESS_DENIED);
                return false;
            }
            // The volume need not be locked first, and nothing sets the flag back.
            dismounted_ = true;
            return true;
        case IOCTL_STORAGE_MEDIA_REMOVAL:
            // Only the presence and size of the request are checked; whether it prevents or allows
            // removal is not looked at.
            if (in == nullptr || inSize < sizeof(PREVENT_MEDIA_REMOVAL)) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return false;
            }
            return true;
        case IOCTL_STORAGE_EJECT_MEDIA:
            if (refuseEject_) {
                SetLastError(ERROR_NOT_SUPPORTED);
                return false;
            }
            // Marks this volume alone: the card stays attached, and its other volumes and raw I/O
            // go on working.
            ejected_ = true;
            return true;
        case IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS: {
            if (card_ == nullptr) {
                SetLastError(ERROR_NOT_SUPPORTED);
                return false;
            }
            if (out == nullptr || outSize < sizeof(VOLUME_DISK_EXTENTS)) {
                SetLastError(ERROR_INSUFFICIENT_BUFFER);
                return false;
            }
            if (card_->Config().volumeExtents > 1) {
                SetLastError(234);  // ERROR_MORE_DATA: one extent does not hold this volume
                return false;
            }
            VOLUME_DISK_EXTENTS extents{};
            // Each volume reports the whole card from offset 0, even when several letters share
            // it.
            extents.NumberOfDiskExtents = 1;
            extents.Extents[0].DiskNumber = static_cast<DWORD>(card_->DiskNumber());
            extents.Extents[0].ExtentLength = static_cast<LONGLONG>(card_->Config().size);
            std::memcpy(out, &extents, sizeof extents);
            *returned = sizeof extents;
            return true;
        }
        case IOCTL_STORAGE_GET_DEVICE_NUMBER: {
            // A root without a card, or a volume spread over disks, is on no one disk.
            if (card_ == nullptr || card_->Config().volumeExtents > 1) {
                SetLastError(ERROR_NOT_SUPPORTED);
                return false;
            }
            const std::string& letters = card_->Config().letters;
            // The place follows the order of the configured letters: with "ef", volume F gets 2.
            // Only the configured letter is raised to upper case, so letter_ must already be upper
            // case to match.
            auto at = std::find_if(letters.begin(), letters.end(), [&](char letter) {
                return std::toupper(static_cast<unsigned char>(letter)) == letter_;
            });
            const auto place = static_cast<DWORD>(at - letters.begin() + 1);
            return AnswerDeviceNumber(card_->DiskNumber(), place, out, outSize, returned);
        }
        default:
            SetLastError(ERROR_NOT_SUPPORTED);
            return false;
    }
}

void VirtualVolume::Release(const void* owner) {
    std::lock_guard lock(mutex_);
    lock_.Release(owner);
}

// ---- time ----

void ManualClock::OnSleep(std::function<void(DWORD)> observer) {
    std::lock_guard lock(mutex_);
    sleepObserver_ = std::move(observer);
}

void ManualClock::Sleep(DWORD milliseconds) {
    std::function<void(DWORD)> observer;
    {
        std::lock_guard lock(mutex_);
        observer = sleepObserver_;
    }
    // Runs before the time moves and without the lock, so the observer sees the old time and may
    // itself call Now or Set.
    if (observer) observer(milliseconds);
    {
        std::lock_guard lock(mutex_);
        // now_ is a DWORD and wraps: 4294967290 plus 10 gives 4. slept_ is 64 bits wide and keeps
        // the full total.
        now_ += milliseconds;
        slept_ += milliseconds;
    }
    // Since no real time passes, a loop that polls with Sleep would spin; yielding gives the
    // threads it waits for a chance to run.
    std::this_thread::yield();
}

DWORD ManualClock::Now() {
    std::lock_guard lock(mutex_);
    return now_;
}

void ManualClock::Set(DWORD now) {
    std::lock_guard lock(mutex_);
    // May move the time either way, for instance close to the wrap; the total from Slept is not
    // affected.
    now_ = now;
}

ULONGLONG ManualClock::Slept() {
    std::lock_guard lock(mutex_);
    return slept_;
}

}  // namespace brellow::sim
