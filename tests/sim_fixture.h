// A world of virtual cards on a manual clock, with the shared state reset for
// every test.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "control/operation.h"
#include "platform/sha256.h"
#include "platform/sim/virtual_card.h"
#include "platform/storage.h"
#include "platform/threads.h"
#include "transfer/state.h"
#include "transfer/workers.h"

namespace brellow::testing {

inline constexpr ULONGLONG MiB = 1024 * 1024;

// 512 bytes that name their own card offset, so a sector found in an image
// tells where on the card it came from.
inline std::vector<BYTE> SectorPattern(ULONGLONG cardOffset, BYTE salt = 0) {
    std::vector<BYTE> sector(512);
    for (std::size_t i = 0; i < sector.size(); ++i)
        sector[i] = static_cast<BYTE>((cardOffset >> (8 * (i % 8))) ^ (i / 8) ^ salt);
    return sector;
}

inline std::vector<BYTE> ReadBytes(const std::filesystem::path& file, ULONGLONG offset,
                                   std::size_t length) {
    std::vector<BYTE> bytes(length);
    std::ifstream in(file, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(length));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

inline void WriteBytes(const std::filesystem::path& file, ULONGLONG offset,
                       const std::vector<BYTE>& bytes) {
    std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
    if (!out) out.open(file, std::ios::binary | std::ios::out);
    out.seekp(static_cast<std::streamoff>(offset));
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A sparse file of `length` zero bytes.
inline void MakeFile(const std::filesystem::path& file, ULONGLONG length) {
    { std::ofstream create(file, std::ios::binary | std::ios::trunc); }
    std::filesystem::resize_file(file, length);
}

// Fills [offset, offset + length) with the sector patterns of those offsets.
inline void FillPattern(const std::filesystem::path& file, ULONGLONG offset, ULONGLONG length,
                        BYTE salt = 0) {
    std::vector<BYTE> bytes;
    bytes.reserve(static_cast<std::size_t>(length));
    for (ULONGLONG at = offset; at < offset + length; at += 512) {
        std::vector<BYTE> sector = SectorPattern(at, salt);
        bytes.insert(bytes.end(), sector.begin(), sector.end());
    }
    WriteBytes(file, offset, bytes);
}

// The SHA-256 of a file's bytes, or of `length` bytes from `offset`.
inline std::string FileSha256(const std::filesystem::path& file, ULONGLONG offset = 0,
                              ULONGLONG length = ~0ULL) {
    Sha256 sum;
    std::ifstream in(file, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    std::vector<char> piece(1 << 20);
    while (length != 0 && in) {
        in.read(piece.data(), static_cast<std::streamsize>(std::min<ULONGLONG>(piece.size(), length)));
        const auto got = static_cast<std::size_t>(in.gcount());
        sum.Update(reinterpret_cast<const BYTE*>(piece.data()), got);
        length -= got;
    }
    return sum.HexDigest();
}

// Removes the test's folder once the virtual cards are gone: Windows deletes
// no file that is still open, and the cards hold theirs until then.
struct FolderRemoval {
    std::filesystem::path folder;
    ~FolderRemoval() {
        std::error_code ignored;
        if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
    }
};

class SimWorld : public ::testing::Test {
protected:
    void SetUp() override {
        ResetOperationState();
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // A random part keeps runs of the suite that overlap (a 32-bit and a
        // native one, two developers on one machine) out of each other's files.
        std::string name = std::string("brellow-") + info->test_suite_name() + "-" + info->name() +
                           "-" + std::to_string(std::random_device{}());
        // A parameterised test's name has slashes: one folder, not a tree.
        for (char& c : name)
            if (c == '/') c = '_';
        dir_ = std::filesystem::temp_directory_path() / name;
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        removal_.folder = dir_;
        UseStorage(&sim_);
        // The texts the tests expect are the same on every system; the
        // device names of Linux have tests of their own (card_names_test).
        sim_.SetNamesByDevice(false);
        UseClock(&clock_);
        g_hStopEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        messages_.clear();
        SetWorkerMessageBox(&SimWorld::RecordMessage);
    }

    void TearDown() override {
        SetWorkerMessageBox(nullptr);
        CloseHandle(g_hStopEvent);
        g_hStopEvent = nullptr;
        UseClock(nullptr);
        UseStorage(nullptr);
    }

    std::filesystem::path Path(const std::string& name) const { return dir_ / name; }

    sim::VirtualCard* AttachCard(ULONGLONG size, const std::string& letters = "E", int disk = 1) {
        sim::CardConfig config;
        config.backingFile = Path("card" + std::to_string(disk) + ".bin").string();
        config.size = size;
        config.letters = letters;
        return sim_.AttachCard(disk, config);
    }

    std::filesystem::path CardFile(int disk = 1) const {
        return Path("card" + std::to_string(disk) + ".bin");
    }

    // Opens and locks the card as the commands do.
    void OpenDevice(int disk = 1) {
        std::string path = "\\\\.\\PhysicalDrive" + std::to_string(disk);
        g_hDevice = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                nullptr);
        ASSERT_NE(g_hDevice, INVALID_HANDLE_VALUE);
        DWORD returned = 0;
        ASSERT_TRUE(DeviceIoControl(g_hDevice, FSCTL_LOCK_VOLUME, nullptr, 0, nullptr, 0,
                                    &returned, nullptr));
    }

    void CloseDevice() {
        if (g_hDevice != INVALID_HANDLE_VALUE) CloseHandle(g_hDevice);
        g_hDevice = INVALID_HANDLE_VALUE;
    }

    void SetImagePath(const std::filesystem::path& path) {
        std::memset(g_szImagePath, 0, sizeof g_szImagePath);
        std::strncpy(g_szImagePath, path.string().c_str(), sizeof g_szImagePath - 1);
        // The workers write beside the image, as an operation chooses.
        ChoosePartialPath(g_szImagePath, ShownJob().partialPath);
    }

    static void RecordMessage(unsigned id) { messages_.push_back(id); }

    FolderRemoval removal_;  // declared first: it outlives the cards
    sim::SimStorage sim_;
    sim::ManualClock clock_;
    std::filesystem::path dir_;
    static inline std::vector<unsigned> messages_;
};

}  // namespace brellow::testing
