// The window following the settings file, as plain code: which fields take a value another
// program stored and which keep the operator's.
#include "field_baseline.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using kem::settings::Configuration;
using kem::settings::Field;
using kem::settings::FieldBaseline;
using testing::ElementsAre;
using testing::IsEmpty;

// The window just after a load.
Configuration loadedWindow() {
    Configuration c;
    c.port = U"/dev/ttyUSB0";
    c.programmeServiceName = U"KEM FM  ";
    c.programmeIdentification = U"C201";
    c.fragments = {U"HELLO WO", U"RLD", U"", U"", U"", U"", U"", U""};
    c.flags = {true, false, true, true, false, false, true};
    c.programmeTypeIndex = 10;
    c.af = {U"876", U"980", U""};
    c.switchTime = U"7 ";
    c.symbolCount = U"3";
    return c;
}

TEST(FieldBaseline, UneditedFieldsTakeTheFilesValuesEditedOnesKeepTheOperators) {
    const FieldBaseline baseline(loadedWindow());

    // The operator edits the PS and the first AF.
    Configuration window = loadedWindow();
    window.programmeServiceName = U"MY NAME ";
    window.af[0] = U"1015";
    // Another program stores a new output text, cut differently, the TA flag and a new PS.
    Configuration file = loadedWindow();
    file.fragments = {U"NEWS AT ", U"NINE", U"", U"", U"", U"", U"", U""};
    file.flags[1] = true;
    file.programmeServiceName = U"OTHER   ";

    const kem::settings::Merge merge = baseline.merge(window, file);
    EXPECT_THAT(merge.taken, ElementsAre(Field::OutputText, Field::TrafficAnnouncement));
    EXPECT_THAT(merge.kept, ElementsAre(Field::ProgrammeServiceName, Field::Af1))
        << "AF1 differs from the file only by the operator's edit";
    EXPECT_EQ(merge.window.fragments, file.fragments);
    EXPECT_TRUE(merge.window.flags[1]);
    EXPECT_EQ(merge.window.programmeServiceName, U"MY NAME ");
    EXPECT_EQ(merge.window.af[0], U"1015");

    // After the window shows the merge: the edited fields stay edited, the others are not.
    FieldBaseline followed = baseline;
    followed.follow(window, file, merge.window);
    EXPECT_TRUE(followed.isEdited(merge.window, Field::ProgrammeServiceName));
    EXPECT_TRUE(followed.isEdited(merge.window, Field::Af1));
    EXPECT_FALSE(followed.isEdited(merge.window, Field::OutputText));
    EXPECT_THAT(followed.merge(merge.window, merge.window).taken, IsEmpty());

    // An edit that comes to the file's value is no edit any more.
    Configuration same = merge.window;
    same.programmeServiceName = U"OTHER   ";
    EXPECT_FALSE(followed.isEdited(same, Field::ProgrammeServiceName));
}

TEST(FieldBaseline, TheOutputTextComparesAsOneTextHoweverItIsCut) {
    Configuration repacked = loadedWindow();
    repacked.fragments = {U"HELLO", U" WORLD", U"", U"", U"", U"", U"", U""};
    const FieldBaseline baseline(loadedWindow());
    EXPECT_FALSE(baseline.isEdited(repacked, Field::OutputText));
    EXPECT_THAT(baseline.merge(loadedWindow(), repacked).taken, IsEmpty());
}

}  // namespace
