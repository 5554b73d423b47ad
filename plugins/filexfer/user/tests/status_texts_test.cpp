#include "plugins/filexfer/user/status_texts.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace ftxuser {
namespace {

TEST(ResultTexts, EveryCodeOfBothTablesAndUnknownOutside) {
    const std::map<std::uint32_t, std::string> rfo = {
        {0, "Success"}, {1, "Finished."}, {2, "Changes not allowed."}, {3, "Bad parameter."},
        {4, "Bad pointer."}, {5, "Null pointer."}, {6, "Pointer should be null."},
        {7, "Parameter out of range."}, {8, "Memory allocation failure."},
        {9, "Decompression failed."}, {10, "Unknown value."}, {11, "Wait failed."},
        {12, "Bad sequence number."}, {13, "Bad length."}, {14, "Bad crc."},
        {15, "Find file failed."}, {16, "Get volume label failed."},
        {17, "Get disk free space failed."}, {18, "Get current directory failed."},
        {19, "Set current directory failed."}, {20, "Set volume label failed."},
        {21, "Create directory failed."}, {22, "Remove directory failed."},
        {23, "Search path failed."}, {24, "Copy file failed."}, {25, "Move file failed."},
        {26, "Delete file failed."}, {27, "Set file time failed"}, {28, "Create file failed."},
        {29, "Close handle failed."}, {30, "Set file attributes failed."},
        {31, "Get computer name failed."}, {32, "Get user name failed."},
        {33, "Get version failed."}, {34, "Shell execute failed."}, {35, "Cancelled"},
        {36, "Unknown error."}, {0xFFFFFFFF, "Unknown error."}};
    for (const auto& [code, text] : rfo) EXPECT_EQ(RfoResultText(code), text) << code;

    const std::map<std::uint32_t, std::string> sft = {
        {0, "Successfull."}, {1, "Finished."}, {2, "Changes not allowed."}, {3, "Bad parameter."},
        {4, "Bad pointer."}, {5, "Null pointer."}, {6, "Pointer should be null."},
        {7, "Parameter out of range."}, {8, "Memory allocation failure."},
        {9, "Decompression failed."}, {10, "Unknown value."}, {11, "Wait failed."},
        {12, "Create file failed."}, {13, "Can't open source file."},
        {14, "Can't get source file attributes."}, {15, "Can't open destination file."},
        {16, "Can't get destination file attributes."}, {17, "Can't create temporary file."},
        {18, "Map view of file failed."}, {19, "Create file mapping failed."},
        {20, "Can't delete destination file."}, {21, "Can't rename temporary file."},
        {22, "Can't delete temporary file."}, {23, "Bad sequence number."}, {24, "Bad length."},
        {25, "Bad crc."}, {26, "File too large"}, {27, "Disk full"}, {28, "Cancelled"},
        {29, "Unknown error."}, {0x80000000, "Unknown error."}};
    for (const auto& [code, text] : sft) EXPECT_EQ(SftResultText(code), text) << code;

    EXPECT_EQ(RfoStartFailedText(8),
              "Unable to start Remote File Operations:  Memory allocation failure.");
    EXPECT_EQ(SftStartFailedText(99), "Unable to start Smart File Transfer:  Unknown error.");
}

TEST(StatusLines, RemoteFileOperationRecordsByType) {
    struct Case {
        std::uint32_t type;
        std::string expected;
    };
    const std::string p = "C:\\Data", q = "D:\\Other";
    const Case cases[] = {
        {0, "Retrieving System Information."},
        {1, "Unable to get system information."},
        {2, "Retrieving Drives."},
        {3, "Unable to find drives."},
        {4, "Retrieving Files from C:\\Data."},
        {5, "Unable to find files."},
        {6, "Setting Volume Label of C:\\Data to D:\\Other."},
        {7, "Unable to set the volume label of C:\\Data to D:\\Other."},
        {8, "Setting Current Directory to C:\\Data."},
        {9, "Unable to set the current directory to C:\\Data."},
        {10, "Creating Directory C:\\Data."},
        {11, "Unable to create folder C:\\Data."},
        {12, "Removing Directory C:\\Data."},
        {13, "Unable to remove folder C:\\Data."},
        {14, "Searching Path for D:\\Other."},  // the second path
        {15, "Unable to search the path for D:\\Other."},
        {16, "Copying File C:\\Data to D:\\Other.."},
        {17, "Unable to copy C:\\Data to D:\\Other."},
        {18, "Moving File C:\\Data to D:\\Other."},
        {19, "Unable to moveC:\\Data to D:\\Other."},
        {20, "Deleting C:\\Data."},
        {21, "Unable to delete C:\\Data."},
        {22, "Setting File Properties for C:\\Data."},
        {23, "Unable to set the file properties for C:\\Data."},
        {24, "Launching File C:\\Data."},
        {25, "Unable to launch C:\\Data."},
        {26, ""},
        {1000, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(RfoStatusText(c.type, p, q), c.expected) << c.type;
}

TEST(StatusLines, SmartTransferEvents) {
    SftStatusEvent e;
    e.source = "C:\\a.doc";
    e.destination = "C:\\b.doc";
    e.sending = true;
    e.copy = true;
    EXPECT_EQ(SftStatusText(e), "Copying C:\\a.doc to C:\\b.doc.");
    e.copy = false;
    EXPECT_EQ(SftStatusText(e), "Sending C:\\a.doc.");
    e.sending = false;
    e.copy = true;  // a receiving side names its destination only
    EXPECT_EQ(SftStatusText(e), "Receiving C:\\b.doc.");
    e.kind = SftStatusEvent::kResult;
    e.result = 27;
    EXPECT_EQ(SftStatusText(e), "Disk full");
    e.result = 400;
    EXPECT_EQ(SftStatusText(e), "Unknown error.");
    e.kind = SftStatusEvent::kCancelled;
    EXPECT_EQ(SftStatusText(e), "Transfer cancelled.");
    e.kind = SftStatusEvent::kAborted;
    EXPECT_EQ(SftStatusText(e), "Transfer aborted.");
    e.kind = 4;
    EXPECT_EQ(SftStatusText(e), "");
}

TEST(StatusLines, InsertsTakeTheTextAsItStands) {
    // A name that looks like an insert or a format is not read again.
    EXPECT_EQ(FormatInserts("Deleting %1!s!.", {"%2!s! 100%"}), "Deleting %2!s! 100%.");
    EXPECT_EQ(FormatInserts("%2!s!-%1!s!", {"a", "b"}), "b-a");
    EXPECT_EQ(FormatInserts("%3!s!|%1", {"a"}), "|%1");
}

}  // namespace
}  // namespace ftxuser
