// The numbered texts of the program in English (1033) and Japanese (1041).
// The Japanese texts are UTF-8 here; the Windows build converts them to the
// user's code page when it loads them.
#include "res/string_table.h"

namespace brellow {
namespace {

// One text in both languages under one number. The pointers refer to string literals, so they stay
// valid for the whole run and nobody frees them.
struct StringEntry {
    unsigned id;
    // Also the answer for any language value other than Japanese.
    const char* english;
    // Must hold the same printf conversions as the English text, in the same order, because the
    // caller asks by number and fills in either text with the same arguments. Text 111, for
    // instance, takes two strings in both: the drive first, then the capacity.
    const char* japanese;
};

// Texts 110 and 111 take %s arguments and 126 a 64-bit unsigned one through %llu, so changing a
// conversion here means changing the arguments passed for that number too. The numbers have gaps:
// 104 and 105 have no entry.
constexpr StringEntry kStrings[] = {
    {101, "&About Pellwick...",
     "&About Pellwick..."},
    {102, "This drive is not supported.\nBackupping is canceled.",
     "このDriveはサポートされていません。\nバックアップを中断します。"},
    {103, "Specified file already exists.\nDo you overwrite?",
     "指定したファイルはすでに存在します。\n上書きしますか？"},
    {106, "Backupping the data now.\nDo you stop backupping?",
     "バックアップを行っています。\n中断しますか？"},
    {107, "Recovering the data now.\nDo you stop recovering?",
     "リカバリを行っています。\n中断しますか？"},
    {108, "Failed to backup the data.",
     "バックアップに失敗しました。"},
    {109, "Failed to recovery the data.",
     "リカバリに失敗しました。"},
    {110, "Quit the application, and eject the drive from the PC.\n\nElapsed time : %s\n",
     "アプリケーションを終了し、Driveを取り出してください。\n\n経過時間 : %s\n"},
    {111, "Data will be recovered in the %s drive .\nDo you continue this process?\n\n(Recovery capacity : %s)",
     "%sドライブにリカバリを行います。\n作業を続けますか？\n\n(リカバリ容量 : %s)"},
    {112, "Specified file does not exist.",
     "指定したファイルは存在しません。"},
    {113, "Size of the data to be recovered is too large.\nCheck each capacity of a device and data, and execute the recovering again.",
     "リカバリするデータのサイズが大きすぎます。\nDriveサイズとリカバリするデータサイズを確認し、再度リカバリを行ってください。"},
    {114, "The specified file cannot be created.",
     "指定したファイルを作成できません。"},
    {115, "Specified drive is being used.\nQuit the application, and execute it again.",
     "指定したDriveは使用中です。\nアプリケーションを終了し、再度実行してください。"},
    {116, "Backup of the drive is made.",
     "Driveのバックアップを行います。"},
    {117, "Recovery is performed to the drive.",
     "Driveにリカバリを行います。"},
    {118, "Application is completed.",
     "アプリケーションを終了します。"},
    {119, "File is referred.",
     "ファイルを参照します。"},
    {120, "Drive information is updated.",
     "Drive情報を更新します。"},
    {121, "Select the drive.",
     "Driveを選択してください。"},
    {122, "Enter the file name.",
     "ファイル名を入力してください。"},
    {123, "Insufficient disk space.\nBackupping is canceled.",
     "空き容量が不足しています。\nバックアップを中断します。"},
    {124, "Cannot select the same drive.",
     "同じDriveは指定出来ません。"},
    {125, "Invalid data format.\nCheck target data.",
     "データ形式が不正です。\n対象データを確認して下さい。"},
    {126, "The specified size is Invalid.\n\n(Specified size : %llu)",
     "指定したサイズが不正です。\n\n(指定サイズ : %llu)"},
    {127, "The system cannot be backed up or recovered normally immediately after hibernation or when HORM is enabled. To back up or recover the system, first shut down the computer or disable HORM. If the system is backed up or recovered immediately after hibernation or when HORM is enabled, it can result in equipment damage.",
     "ハイバネーション直後およびHORM有効時は正常にシステムのバックアップおよびリカバリができません。システムのバックアップおよびリカバリは、一度シャットダウンを行う、またはHORMを無効にしてから行ってください。もしハイバネーション直後およびHORM有効時にシステムのバックアップおよびリカバリを行うと、物的損害を負う可能性があります。"},
};

}  // namespace

// Returns the table's own text, with its conversions still unfilled. For 103 the loop passes 101
// and 102, stops at the third entry and picks the column by language.
const char* LoadStringText(unsigned id, Language language) {
    // A linear search that relies on no order, so an entry may be added anywhere; of two entries
    // with the same number, the later would never be found.
    for (const StringEntry& entry : kStrings)
        if (entry.id == id) return language == Language::Japanese ? entry.japanese : entry.english;
    // Reached after the whole table was compared, as for 104; callers have to check for it before
    // using the text.
    return nullptr;
}

}  // namespace brellow
