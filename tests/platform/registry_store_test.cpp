/*
 * Tests Registry::Store, a registry kept in one text file behind calls shaped like the Windows
 * registry API, with its ERROR_ codes and predefined root handles. Each test gets a fresh
 * temporary folder and a Store on a file there that does not exist until the first write. Further
 * Stores, or child processes, opened on the same path read and write that one file, which is how
 * persistence, merging of concurrent writes and exact read-back are checked. Saves replace the
 * file with a new one beside a lasting .lock file and skip writing when nothing changed. A file
 * that does not parse, or a path that is no regular file, is reported as damaged and never written
 * over. Helpers turn text into bytes, read a file whole and fetch values with the two-call size
 * protocol.
 */
#include "RegistryStore.h"

#include <QTemporaryDir>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Registry;

namespace {

// Copies each character as one byte; a string_view built with an explicit length keeps embedded
// NULs, which the value tables below rely on.
std::vector<std::uint8_t> Bytes(std::string_view s) {
    return {s.begin(), s.end()};
}

// Reads the file as raw bytes; a missing file gives an empty string.
std::string Slurp(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Gives zero when stat fails, since the struct starts zeroed.
ino_t InodeOf(const std::string& file) {
    struct stat st {};
    ::stat(file.c_str(), &st);
    return st.st_ino;
}

class RegistryStoreTest : public ::testing::Test {
protected:
    // Declared before file and store, so the folder already exists and its path is known when the
    // store is built from it.
    QTemporaryDir dir;
    std::string file = dir.path().toStdString() + "/registry.txt";
    Store store{file};

    // Expects success and returns the new handle, or 0 when creation failed.
    HKEY Create(std::string_view path, HKEY root = HKEY_LOCAL_MACHINE) {
        HKEY key = 0;
        EXPECT_EQ(store.CreateKey(root, path, key), ERROR_SUCCESS);
        return key;
    }
    static std::pair<std::uint32_t, std::vector<std::uint8_t>> Get(Store& s, HKEY key,
                                                                   std::string_view name) {
        // The first call passes no buffer to learn type and size; 99 is none of the types the
        // tests store, so a call that fails to set the type shows up as a mismatch.
        std::uint32_t type = 99, size = 0;
        EXPECT_EQ(s.QueryValue(key, name, &type, nullptr, &size), ERROR_SUCCESS) << name;
        std::vector<std::uint8_t> data(size);
        EXPECT_EQ(s.QueryValue(key, name, nullptr, data.data(), &size), ERROR_SUCCESS);
        return {type, data};
    }
};

TEST_F(RegistryStoreTest, EveryValueKindSurvivesTheFileExactly) {
    HKEY key = Create("SOFTWARE\\Korva&Tellin\\VISADeviceCache");
    const std::vector<std::pair<std::string, std::pair<std::uint32_t, std::vector<std::uint8_t>>>>
        values = {
            {"DEVICE1", {REG_SZ, Bytes(std::string_view("GPIB0::?*::INSTR\0", 17))}},
            {"", {REG_SZ, Bytes(std::string_view("default\0", 8))}},
            {"Odd \"name\"\\\t", {REG_SZ, Bytes(std::string_view("q\"b\\t\tn\n\xE9\0z\0", 12))}},
            {"NoNul", {REG_SZ, Bytes("abc")}},
            {"Path", {REG_EXPAND_SZ, Bytes(std::string_view("%HOME%/x\0", 9))}},
            {"List", {REG_MULTI_SZ, Bytes(std::string_view("one\0\0two\0\0", 10))}},
            {"EmptyList", {REG_MULTI_SZ, Bytes(std::string_view("\0", 1))}},
            {"BadList", {REG_MULTI_SZ, Bytes(std::string_view("one\0two", 7))}},
            {"Port", {REG_DWORD, {0x0c, 0, 0, 0}}},
            {"Minus", {REG_DWORD, {0xff, 0xff, 0xff, 0xff}}},
            {"Big", {REG_DWORD_BIG_ENDIAN, {0x12, 0x34, 0x56, 0x78}}},
            {"Short", {REG_DWORD, {1, 2}}},
            {"Blob", {REG_BINARY, {0x00, 0xff, 0x20}}},
            {"Nothing", {REG_BINARY, {}}},
            {"Other", {11, {1, 2, 3, 4, 5, 6, 7, 8}}},
        };
    // Written through the first store; the names cover the default value (the empty name), quotes,
    // a backslash and a tab, and the data covers values with and without a final NUL, empty data,
    // a DWORD only two bytes long and a type number with no name in the format.
    for (const auto& [name, v] : values)
        ASSERT_EQ(store.SetValue(key, name, v.first, v.second), ERROR_SUCCESS) << name;

    // A second store knows only the file, so an exact match proves that every type and byte
    // survives the text form.
    Store other(file);
    HKEY again = 0;
    ASSERT_EQ(other.OpenKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Korva&Tellin\\VISADeviceCache", again),
              ERROR_SUCCESS);
    for (const auto& [name, v] : values)
        EXPECT_EQ(Get(other, again, name), v) << name;

    std::string text = Slurp(file);
    // In the text, sz values drop their final NUL and the empty name is written as @; DWORD bytes
    // 0c 00 00 00 appear as 0000000c while dword_be keeps byte order; multi_sz lists its strings,
    // the empty one included; other types use hex with the type number in brackets.
    EXPECT_NE(text.find("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Korva&Tellin\\VISADeviceCache]\n"
                        "\"DEVICE1\"=sz:\"GPIB0::?*::INSTR\"\n@=sz:\"default\"\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\"Port\"=dword:0000000c\n"), std::string::npos);
    EXPECT_NE(text.find("\"Big\"=dword_be:12345678\n"), std::string::npos);
    EXPECT_NE(text.find("\"List\"=multi_sz:\"one\",\"\",\"two\"\n"), std::string::npos);
    EXPECT_NE(text.find("\"Blob\"=hex:00,ff,20\n"), std::string::npos);
    EXPECT_NE(text.find("\"Other\"=hex(11):01,02"), std::string::npos);
}

TEST_F(RegistryStoreTest, QueryFollowsTheSizeProtocol) {
    HKEY key = Create("K");
    ASSERT_EQ(store.SetValue(key, "T", REG_SZ, Bytes(std::string_view("abc\0", 4))), ERROR_SUCCESS);
    // A 3-byte buffer is one short of the 4 bytes stored, so the call reports ERROR_MORE_DATA,
    // sets size to the 4 needed and leaves the buffer as it was.
    std::uint32_t type = 77, size = 3;
    std::uint8_t buf[8] = {};
    EXPECT_EQ(store.QueryValue(key, "T", nullptr, buf, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(buf[0], 0);
    // A buffer passed without a size is refused; a missing value leaves the type at its sentinel
    // 77.
    EXPECT_EQ(store.QueryValue(key, "T", nullptr, buf, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(store.QueryValue(key, "missing", &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(type, 77u);
    // Value names match without regard to case, so "t" deletes "T" and a second delete finds
    // nothing.
    EXPECT_EQ(store.DeleteValue(key, "t"), ERROR_SUCCESS);
    EXPECT_EQ(store.DeleteValue(key, "T"), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryStoreTest, HandlesAndPaths) {
    // Nonzero beforehand so the check shows that a failed open writes 0 into the handle.
    HKEY key = 1234;
    EXPECT_EQ(store.OpenKey(HKEY_CURRENT_USER, "Missing", key), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(key, 0u);
    EXPECT_EQ(store.CloseKey(0), ERROR_INVALID_HANDLE);
    // Closing a predefined root is accepted while 0 is no handle at all; 0x80000009 is not a root
    // this store accepts.
    EXPECT_EQ(store.CloseKey(HKEY_CURRENT_USER), ERROR_SUCCESS);
    EXPECT_EQ(store.OpenKey(0x80000009u, "", key), ERROR_INVALID_HANDLE);
    // A doubled or leading backslash makes an empty component, a bad path; a 256-character name or
    // one holding a newline is an invalid parameter.
    EXPECT_EQ(store.CreateKey(HKEY_CURRENT_USER, "a\\\\b", key), ERROR_BAD_PATHNAME);
    EXPECT_EQ(store.CreateKey(HKEY_CURRENT_USER, "\\a", key), ERROR_BAD_PATHNAME);
    EXPECT_EQ(store.CreateKey(HKEY_CURRENT_USER, std::string(256, 'n'), key),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(store.CreateKey(HKEY_CURRENT_USER, "bad\nname", key), ERROR_INVALID_PARAMETER);
    // None of the refused calls wrote the file.
    EXPECT_FALSE(std::filesystem::exists(file)); // nothing was created

    // A trailing backslash is accepted.
    HKEY a = Create("a\\", HKEY_CURRENT_USER);
    HKEY b = 0;
    ASSERT_EQ(store.CreateKey(a, "b\\c", b), ERROR_SUCCESS); // relative to an open key
    // The created names open from the root in another case; closing that handle a second time
    // fails.
    EXPECT_EQ(store.OpenKey(HKEY_CURRENT_USER, "A\\B\\C", key), ERROR_SUCCESS);
    EXPECT_EQ(store.CloseKey(key), ERROR_SUCCESS);
    EXPECT_EQ(store.CloseKey(key), ERROR_INVALID_HANDLE);
}

TEST_F(RegistryStoreTest, DeletingKeys) {
    HKEY leaf = Create("top\\mid\\leaf");
    // A key that still has subkeys cannot be deleted, nor can the root itself through an empty
    // path.
    EXPECT_EQ(store.DeleteKey(HKEY_LOCAL_MACHINE, "top\\mid"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(store.DeleteKey(HKEY_LOCAL_MACHINE, ""), ERROR_ACCESS_DENIED);
    EXPECT_EQ(store.DeleteKey(HKEY_LOCAL_MACHINE, "top\\nope"), ERROR_FILE_NOT_FOUND);
    // Case is ignored in the path; the handle still open on the deleted key then fails with
    // ERROR_KEY_DELETED.
    EXPECT_EQ(store.DeleteKey(HKEY_LOCAL_MACHINE, "TOP\\MID\\LEAF"), ERROR_SUCCESS);
    EXPECT_EQ(store.SetValue(leaf, "v", REG_BINARY, {}), ERROR_KEY_DELETED);
    // Read back from the file, mid remains while its leaf is gone.
    Store other(file);
    HKEY key = 0;
    EXPECT_EQ(other.OpenKey(HKEY_LOCAL_MACHINE, "top\\mid", key), ERROR_SUCCESS);
    EXPECT_EQ(other.OpenKey(HKEY_LOCAL_MACHINE, "top\\mid\\leaf", key), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryStoreTest, NamesIgnoreCaseButKeepItInEnumeration) {
    HKEY key = Create("Software\\Quillon");
    // The parent is spelled differently here but matches the existing key, which keeps its first
    // spelling in the file as checked below.
    for (const char* sub : {"gamma", "Alpha", "beta"})
        store.CloseKey(Create(std::string("SOFTWARE\\quillon\\") + sub));
    for (const char* value : {"zeta", "Eta", "theta"})
        ASSERT_EQ(store.SetValue(key, value, REG_BINARY, Bytes("abc")), ERROR_SUCCESS);
    // ETA replaces Eta's data, but the name keeps its first spelling in the enumeration.
    ASSERT_EQ(store.SetValue(key, "ETA", REG_BINARY, Bytes("x")), ERROR_SUCCESS);
    EXPECT_EQ(Get(store, key, "eta").second, Bytes("x"));

    std::vector<std::string> keys, values;
    std::string name;
    // Enumerates by index with room for 255 characters until a call stops succeeding, which past
    // the end is ERROR_NO_MORE_ITEMS.
    for (std::uint32_t i = 0; store.EnumKey(key, i, 255, name) == ERROR_SUCCESS; ++i)
        keys.push_back(name);
    for (std::uint32_t i = 0; store.EnumValue(key, i, 255, name) == ERROR_SUCCESS; ++i)
        values.push_back(name);
    // Subkeys come back sorted by name, values in the order they were first written.
    EXPECT_EQ(keys, (std::vector<std::string>{"Alpha", "beta", "gamma"}));
    EXPECT_EQ(values, (std::vector<std::string>{"zeta", "Eta", "theta"}));
    EXPECT_EQ(store.EnumKey(key, 0, 5, name), ERROR_MORE_DATA); // "Alpha" needs 6 with its NUL
    EXPECT_EQ(store.EnumKey(key, 3, 255, name), ERROR_NO_MORE_ITEMS);
    EXPECT_NE(Slurp(file).find("[HKEY_LOCAL_MACHINE\\Software\\Quillon\\Alpha]"),
              std::string::npos);

    KeyInfo info;
    // Lengths leave out the NUL: Alpha, gamma and theta have 5 characters, and the longest data is
    // the 3 bytes of abc, since Eta now holds 1.
    ASSERT_EQ(store.QueryInfoKey(key, info), ERROR_SUCCESS);
    EXPECT_EQ(info.subKeys, 3u);
    EXPECT_EQ(info.maxSubKeyLength, 5u);
    EXPECT_EQ(info.values, 3u);
    EXPECT_EQ(info.maxValueNameLength, 5u);
    EXPECT_EQ(info.maxValueLength, 3u);
}

TEST_F(RegistryStoreTest, StoresSeeEachOthersChanges) {
    HKEY mine = Create("Shared");
    Store other(file);
    HKEY theirs = 0;
    ASSERT_EQ(other.OpenKey(HKEY_LOCAL_MACHINE, "Shared", theirs), ERROR_SUCCESS);
    // Each store writes after the other opened the key, so a save must merge with the file's
    // current content rather than write back its own earlier view.
    ASSERT_EQ(store.SetValue(mine, "a", REG_BINARY, std::vector<std::uint8_t>{1}), ERROR_SUCCESS);
    ASSERT_EQ(other.SetValue(theirs, "b", REG_BINARY, std::vector<std::uint8_t>{2}), ERROR_SUCCESS);
    // Neither write lost the other's value.
    EXPECT_EQ(Get(store, mine, "b").second, std::vector<std::uint8_t>{2});
    EXPECT_EQ(Get(other, theirs, "a").second, std::vector<std::uint8_t>{1});

    // Empty keys persist too.
    store.CloseKey(Create("Empty\\Key", HKEY_CLASSES_ROOT));
    Store third(file);
    HKEY key = 0;
    EXPECT_EQ(third.OpenKey(HKEY_CLASSES_ROOT, "empty\\key", key), ERROR_SUCCESS);
}

TEST_F(RegistryStoreTest, SavesReplaceTheFileAtomically) {
    HKEY key = Create("A");
    ASSERT_EQ(store.SetValue(key, "v", REG_BINARY, std::vector<std::uint8_t>{1}), ERROR_SUCCESS);
    std::string before = Slurp(file);
    std::string link = dir.path().toStdString() + "/old";
    // The hard link keeps the old file's content reachable under a second name.
    ASSERT_EQ(::link(file.c_str(), link.c_str()), 0);

    ASSERT_EQ(store.SetValue(key, "v", REG_BINARY, std::vector<std::uint8_t>{2}), ERROR_SUCCESS);
    // The old file was not rewritten in place: a new one took its name.
    EXPECT_EQ(Slurp(link), before);
    EXPECT_NE(Slurp(file), before);
    // The lock file aside, only the registry and the link remain.
    std::size_t entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path().toStdString()))
        entries += e.path().extension() != ".lock"; // the lock file stays, by design
    EXPECT_EQ(entries, 2u);                         // no temporary files left behind

    // Writing the same again changes nothing on disk.
    ino_t inode = InodeOf(file);
    // Writing the same value again, and creating "a" where "A" exists, changes nothing, so the
    // file keeps its inode.
    ASSERT_EQ(store.SetValue(key, "v", REG_BINARY, std::vector<std::uint8_t>{2}), ERROR_SUCCESS);
    store.CloseKey(Create("a"));
    EXPECT_EQ(InodeOf(file), inode);

    struct stat st {};
    ::stat(file.c_str(), &st);
    // Only the owner may read and write the file.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(RegistryStoreTest, AFailedSaveChangesNothing) {
    std::string blocker = dir.path().toStdString() + "/plain";
    std::ofstream(blocker) << "x";
    // A regular file stands where the folder should be, so the folder cannot be made and the save
    // fails with ERROR_CANTWRITE.
    Store broken(blocker + "/registry.txt"); // its folder cannot exist
    HKEY key = 99;
    EXPECT_EQ(broken.CreateKey(HKEY_CURRENT_USER, "K", key), ERROR_CANTWRITE);
    EXPECT_EQ(key, 0u);
    // The failed key was not kept in memory either: opening it finds nothing.
    EXPECT_EQ(broken.OpenKey(HKEY_CURRENT_USER, "K", key), ERROR_FILE_NOT_FOUND);

    Store nested(dir.path().toStdString() + "/a/b/registry.txt"); // missing folders are made
    EXPECT_EQ(nested.CreateKey(HKEY_USERS, "K", key), ERROR_SUCCESS);
}

TEST_F(RegistryStoreTest, ADamagedFileIsReadButNeverOverwritten) {
    const std::string text = "[HKEY_CURRENT_USER\\Good]\n"
                             "\"v\"=dword:00000005\n"
                             "\"w\"=dword:xyz\n"
                             "[NOT_A_ROOT\\x]\n";
    // Written before the store's first access, so this text is what it reads as the registry.
    std::ofstream(file, std::ios::binary) << text;
    HKEY key = 0;
    ASSERT_EQ(store.OpenKey(HKEY_CURRENT_USER, "Good", key), ERROR_SUCCESS);
    // Lines that parse are still served: v reads as its 4 little-endian bytes.
    EXPECT_EQ(Get(store, key, "v").second, (std::vector<std::uint8_t>{5, 0, 0, 0}));
    // Writes to a damaged file fail with ERROR_BADDB, and the file stays byte for byte as it was.
    EXPECT_EQ(store.SetValue(key, "v", REG_BINARY, {}), ERROR_BADDB);
    HKEY created = 0;
    EXPECT_EQ(store.CreateKey(HKEY_CURRENT_USER, "New", created), ERROR_BADDB);
    EXPECT_EQ(Slurp(file), text);

    // Once the file is mended by hand, writing works again.
    std::ofstream(file, std::ios::binary) << "; mended\n[HKEY_CURRENT_USER\\Good]\n";
    // The store reads the file again before writing, so the mended text is accepted.
    EXPECT_EQ(store.SetValue(key, "v", REG_BINARY, {}), ERROR_SUCCESS);
}

TEST_F(RegistryStoreTest, FilesThatDoNotParseAreDamaged) {
    const std::string good = "[HKEY_CURRENT_USER\\Good]\n\"v\"=dword:00000005\n";
    std::string deepPath = "[HKEY_CURRENT_USER";
    for (int i = 0; i < 50000; ++i)
        deepPath += "\\a";
    deepPath += "]\n";
    const std::string damaged[] = {
        "\"early\"=dword:00000001\n" + good, // a value before any key
        good + "\"w\"=dword:xyz\n",
        good + "\"w\"=dword:123456789\n",
        good + "\"s\"=sz:\"unterminated\n",
        good + "\"h\"=hex:0g\n",
        good + "just words\n",
        good + "[NOT_A_ROOT\\x]\n",
        deepPath + good, // far deeper than any key may be: refused, not a crash
    };
    // For each case the good key stays readable while writes are refused and the file is left
    // unchanged; 123456789 has nine hex digits, too many for a DWORD, and 0g is no hex byte.
    for (const std::string& text : damaged) {
        std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
        Store s(file);
        HKEY key = 0;
        ASSERT_EQ(s.OpenKey(HKEY_CURRENT_USER, "Good", key), ERROR_SUCCESS) << text.substr(0, 60);
        EXPECT_EQ(Get(s, key, "v").second, (std::vector<std::uint8_t>{5, 0, 0, 0}));
        EXPECT_EQ(s.SetValue(key, "v", REG_BINARY, {}), ERROR_BADDB) << text.substr(0, 60);
        EXPECT_EQ(Slurp(file), text);
    }
}

// Whatever stands at the registry's path and is no readable file (a folder,
// a pipe nobody writes to, a socket) is a registry that cannot be read: it is
// reported, an empty registry is seen, and nothing is written over it.
TEST_F(RegistryStoreTest, WhatCannotBeReadIsDamagedAndLeftAsItIs) {
    // Damaged reflects the file at each call: appending a line that does not parse makes the same
    // store report damage.
    EXPECT_FALSE(store.Damaged()); // a missing file is an empty registry
    std::ofstream(file, std::ios::binary) << "[HKEY_CURRENT_USER\\Good]\n";
    EXPECT_FALSE(store.Damaged());
    std::ofstream(file, std::ios::binary | std::ios::app) << "just words\n";
    EXPECT_TRUE(store.Damaged());
    std::filesystem::remove(file);

    using Make = std::function<bool(const std::string&)>;
    // Each maker puts one kind of entry that is not a regular file at the path and reports whether
    // that worked.
    const std::pair<const char*, Make> kinds[] = {
        {"folder", [](const std::string& f) { return ::mkdir(f.c_str(), 0700) == 0; }},
        {"pipe", [](const std::string& f) { return ::mkfifo(f.c_str(), 0600) == 0; }},
        {"socket",
         [](const std::string& f) {
             // Binding makes the socket's entry in the folder, and the entry remains after the
             // descriptor is closed.
             const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un addr{};
             addr.sun_family = AF_UNIX;
             std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", f.c_str());
             const bool bound = ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
             ::close(s);
             return bound;
         }},
    };
    // Each kind gets its own folder, so only the entry and a possible lock file stand in it.
    for (const auto& [kind, make] : kinds) {
        SCOPED_TRACE(kind);
        QTemporaryDir own;
        const std::string path = own.path().toStdString() + "/registry.txt";
        ASSERT_TRUE(make(path));
        const auto type = std::filesystem::symlink_status(path).type();
        Store s(path);
        // The store reports damage, sees an empty registry, refuses writes and zeroes the handle.
        EXPECT_TRUE(s.Damaged());
        HKEY key = 99;
        EXPECT_EQ(s.OpenKey(HKEY_CURRENT_USER, "Good", key), ERROR_FILE_NOT_FOUND);
        EXPECT_EQ(s.CreateKey(HKEY_CURRENT_USER, "New", key), ERROR_BADDB);
        EXPECT_EQ(key, 0u);
        EXPECT_EQ(s.SetValue(HKEY_CURRENT_USER, "v", REG_BINARY, {}), ERROR_BADDB);
        // The entry keeps its kind, a folder stays empty, and apart from the lock file nothing was
        // added beside it.
        EXPECT_EQ(std::filesystem::symlink_status(path).type(), type);
        if (type == std::filesystem::file_type::directory) {
            EXPECT_TRUE(std::filesystem::is_empty(path));
        }
        std::size_t beside = 0;
        for (const auto& e : std::filesystem::directory_iterator(own.path().toStdString()))
            beside += e.path().extension() != ".lock";
        EXPECT_EQ(beside, 1u); // no new file left beside it either
    }
}

TEST_F(RegistryStoreTest, UpperCaseHexReads) {
    // Hex digits in upper and mixed case are read in dword, dword_be, hex and hex(11) values and
    // in the \x escapes of sz strings.
    std::ofstream(file, std::ios::binary) << "[HKEY_CURRENT_USER\\K]\n"
                                             "\"d\"=dword:0000ABCD\n"
                                             "\"b\"=dword_be:DEADBEEF\n"
                                             "\"h\"=hex:FF,0A,bC\n"
                                             "\"t\"=hex(11):0F\n"
                                             "\"s\"=sz:\"\\x4A\\x4b\"\n";
    HKEY key = 0;
    ASSERT_EQ(store.OpenKey(HKEY_CURRENT_USER, "K", key), ERROR_SUCCESS);
    // A dword is read as a number and stored little-endian, so 0000ABCD gives CD AB 00 00, while
    // dword_be keeps the digits' byte order.
    EXPECT_EQ(Get(store, key, "d").second, (std::vector<std::uint8_t>{0xCD, 0xAB, 0, 0}));
    EXPECT_EQ(Get(store, key, "b").second, (std::vector<std::uint8_t>{0xDE, 0xAD, 0xBE, 0xEF}));
    EXPECT_EQ(Get(store, key, "h").second, (std::vector<std::uint8_t>{0xFF, 0x0A, 0xBC}));
    EXPECT_EQ(Get(store, key, "t").second, (std::vector<std::uint8_t>{0x0F}));
    // The escaped sz value gets a final NUL appended like any sz value.
    EXPECT_EQ(Get(store, key, "s").second, Bytes(std::string_view("JK\0", 3)));
    EXPECT_EQ(store.SetValue(key, "x", REG_BINARY, {}), ERROR_SUCCESS); // not damaged
}

TEST_F(RegistryStoreTest, KeyDepthIsBounded) {
    // MaxKeyDepth components, the deepest path allowed.
    std::string path = "k";
    for (std::size_t i = 1; i < MaxKeyDepth; ++i)
        path += "\\k";
    HKEY key = Create(path, HKEY_CURRENT_USER);
    ASSERT_NE(key, 0u);
    HKEY deeper = 0;
    // One level more fails whether it is added below the open key or given as a full path.
    EXPECT_EQ(store.CreateKey(key, "one", deeper), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(store.CreateKey(HKEY_CURRENT_USER, path + "\\one", deeper), ERROR_INVALID_PARAMETER);
    // the deepest key allowed goes through the file and back
    ASSERT_EQ(store.SetValue(key, "v", REG_DWORD, std::vector<std::uint8_t>{1, 0, 0, 0}),
              ERROR_SUCCESS);
    // A fresh store reads the deepest key back and can still write there, so the file was not
    // taken as damaged.
    Store other(file);
    HKEY again = 0;
    ASSERT_EQ(other.OpenKey(HKEY_CURRENT_USER, path, again), ERROR_SUCCESS);
    EXPECT_EQ(Get(other, again, "v").second, (std::vector<std::uint8_t>{1, 0, 0, 0}));
    EXPECT_EQ(other.SetValue(again, "w", REG_BINARY, {}), ERROR_SUCCESS);
}

TEST_F(RegistryStoreTest, TwoProcessesWritingAtOnceLoseNothing) {
    HKEY key = Create("Shared");
    // The key exists before forking, so both children only add values to it.
    store.CloseKey(key);
    constexpr int kEach = 60;
    pid_t children[2];
    for (int c = 0; c < 2; ++c) {
        children[c] = ::fork();
        ASSERT_GE(children[c], 0);
        // The child never returns into the test: _exit ends it without running atexit handlers or
        // flushing stdio buffers copied from the parent.
        if (children[c] == 0) {
            Store mine(file);
            HKEY k = 0;
            // Counts a failed open as one failure, plus one for each failed write of the 60
            // distinct names.
            int failures = mine.OpenKey(HKEY_LOCAL_MACHINE, "Shared", k) != ERROR_SUCCESS;
            for (int i = 0; i < kEach; ++i) {
                const std::string name = "p" + std::to_string(c) + "_" + std::to_string(i);
                failures += mine.SetValue(k, name, REG_BINARY, std::vector<std::uint8_t>{1}) !=
                            ERROR_SUCCESS;
            }
            ::_exit(failures == 0 ? 0 : 1);
        }
    }
    // Each child must exit normally with status 0.
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    Store after(file);
    HKEY k = 0;
    ASSERT_EQ(after.OpenKey(HKEY_LOCAL_MACHINE, "Shared", k), ERROR_SUCCESS);
    KeyInfo info;
    ASSERT_EQ(after.QueryInfoKey(k, info), ERROR_SUCCESS);
    // 120 values means neither process's saves dropped the other's values.
    EXPECT_EQ(info.values, 2u * kEach);
}

// Rewrites the file in place keeping its size and time, as an editor might
// within one tick of the clock: nothing in its stamp tells that it changed.
void EditInPlace(const std::string& file, const std::string& from, const std::string& to) {
    struct stat st {};
    // Stat first so the original access and modification times can be put back at the end.
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    std::string text = Slurp(file);
    const std::size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos);
    // Both uses replace text of equal length, so the file's size does not change.
    text.replace(at, from.size(), to);
    // Opened for reading and writing so the stream does not truncate: the bytes change in place
    // and the inode stays.
    std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    // Restores the saved access and modification times.
    const timespec times[2] = {st.st_atim, st.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

TEST_F(RegistryStoreTest, DeletesSeeTheFileAsItIsNow) {
    HKEY key = Create("K");
    store.CloseKey(Create("K\\s1"));
    ASSERT_EQ(store.SetValue(key, "aa", REG_BINARY, std::vector<std::uint8_t>{1}), ERROR_SUCCESS);
    // Neither edit changes the file's size or times, so only its content shows them.
    EditInPlace(file, "\"aa\"", "\"bb\"");
    EditInPlace(file, "\\s1]", "\\s2]");
    // Deletes act on the file's content as it is now: the new names are found and the old ones are
    // gone.
    EXPECT_EQ(store.DeleteValue(key, "bb"), ERROR_SUCCESS);
    EXPECT_EQ(store.DeleteValue(key, "aa"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(store.DeleteKey(key, "s2"), ERROR_SUCCESS);
    EXPECT_EQ(store.DeleteKey(key, "s1"), ERROR_FILE_NOT_FOUND);
    // The delete reached the file.
    EXPECT_EQ(Slurp(file).find("\"bb\""), std::string::npos);
}

TEST(RegistryDefaultFile, FollowsTheEnvironment) {
    // Both variables are saved so they can be restored at the end.
    const QByteArray own = qgetenv("QUILLON_REGISTRY_FILE"), xdg = qgetenv("XDG_CONFIG_HOME");
    // The explicit file variable takes precedence over every other source.
    qputenv("QUILLON_REGISTRY_FILE", "/tmp/elsewhere.txt");
    EXPECT_EQ(DefaultFile(), "/tmp/elsewhere.txt");
    qunsetenv("QUILLON_REGISTRY_FILE");
    qputenv("XDG_CONFIG_HOME", "/cfg");
    EXPECT_EQ(DefaultFile(), "/cfg/quillon/registry.txt");
    // A relative XDG_CONFIG_HOME is ignored, and HOME/.config is used in its place.
    qputenv("XDG_CONFIG_HOME", "relative"); // not absolute: ignored
    EXPECT_EQ(DefaultFile(), qgetenv("HOME").toStdString() + "/.config/quillon/registry.txt");
    // Puts back the values saved at the start.
    qputenv("QUILLON_REGISTRY_FILE", own);
    qputenv("XDG_CONFIG_HOME", xdg);
}

} // namespace
