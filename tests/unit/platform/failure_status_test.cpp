// The reasons platform calls give for failing.
#include "platform/files/files.h"
#include "platform/graphics/pixels.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

namespace {

using pf::Status;

TEST(FailureStatus, PixelStoresSayWhyTheyCannotBeMade) {
    struct Case {
        int width, height;
        pf::PixelFormat format;
        Status expected;
    };
    const Case cases[] = {
        {0, 10, pf::FORMAT_XRGB32, Status::InvalidArgument},
        {10, -1, pf::FORMAT_XRGB32, Status::InvalidArgument},
        {65536, 1, pf::FORMAT_RGB565, Status::InvalidArgument},
        {10, 10, pf::PixelFormat{8, 0xE0, 0x1C, 0x03}, Status::InvalidArgument},
        {65535, 65535, pf::FORMAT_XRGB32, Status::OutOfMemory}, // more than a frame may take
        {3, 2, pf::FORMAT_RGB24, Status::Ok},
    };
    for (const Case &c : cases) {
        pf::Result<pf::PixelStore *> store = pf::PixelStore::create(c.width, c.height, c.format);
        // Ownership is taken only when creation succeeded, so a store that was made is freed even
        // if an expectation below fails; on failure `owned` stays null.
        std::unique_ptr<pf::PixelStore> owned(store.ok() ? *store : nullptr);
        EXPECT_EQ(store.status(), c.expected) << c.width << "x" << c.height << " at " << c.format.bits;
        // A store comes back exactly when the status is Ok, never alongside a failure.
        EXPECT_EQ(owned != nullptr, c.expected == Status::Ok);
    }
}

// A directory for one test, removed afterwards.
class FileFailures : public testing::Test {
protected:
    // mkdtemp replaces the X's to make a fresh directory; "full" gets one file, so it is a
    // directory that cannot be removed and cannot be opened as a file.
    void SetUp() override {
        char tmpl[] = "/tmp/korva-status-XXXXXX";
        root = mkdtemp(tmpl);
        mkdir((root + "/full").c_str(), 0755);
        std::ofstream(root + "/full/file.txt") << "bytes";
    }
    void TearDown() override {
        // Removes the whole tree, whatever the test left in it.
        std::system(("rm -rf '" + root + "'").c_str());
    }
    std::string root;
};

TEST_F(FileFailures, SayWhyTheyFailed) {
    EXPECT_EQ(pf::openFile(root + "/missing.txt", pf::OpenMode::Read).status(), Status::NotFound);
    // Opening a directory as a file is an invalid argument, not a missing file.
    EXPECT_EQ(pf::openFile(root + "/full", pf::OpenMode::Read).status(), Status::InvalidArgument);
    EXPECT_EQ(pf::changeDirectory(root + "/missing"), Status::NotFound);
    EXPECT_EQ(pf::removeDirectory(root + "/full"), Status::Failed); // not empty
    EXPECT_EQ(pf::deleteFile(root + "/missing.txt"), Status::NotFound);
    // Copying a file onto itself is refused before anything is touched.
    EXPECT_EQ(pf::copyFile(root + "/full/file.txt", root + "/full/file.txt"), Status::InvalidArgument);
    EXPECT_EQ(pf::copyFile(root + "/missing.txt", root + "/copy.txt"), Status::NotFound);
    EXPECT_EQ(pf::runProgram(root + "/missing-program"), Status::NotFound);
    EXPECT_EQ(pf::runProgram(""), Status::InvalidArgument);

    pf::Result<int> fd = pf::openFile(root + "/full/file.txt", pf::OpenMode::Read);
    ASSERT_TRUE(fd.ok());
    // A negative offset is refused; the valid seek to 2 then shows in fileOffset.
    EXPECT_EQ(pf::seekFile(*fd, -1), Status::InvalidArgument);
    EXPECT_EQ(pf::seekFile(*fd, 2), Status::Ok);
    EXPECT_EQ(*pf::fileOffset(*fd), 2);
    char bytes[8];
    // The file holds the five bytes "bytes", so from offset 2 a read of up to 8 returns the 3
    // left.
    EXPECT_EQ(*pf::readFile(*fd, bytes, sizeof bytes), 3u);
    EXPECT_EQ(*pf::readFile(*fd, bytes, sizeof bytes), 0u); // the end is no failure
    EXPECT_NE(pf::writeFile(*fd, "x", 1), Status::Ok);      // opened for reading only
    pf::closeFile(*fd);
}

} // namespace
