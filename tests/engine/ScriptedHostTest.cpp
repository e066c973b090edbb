// The scripted host is what every engine test stands on: an unscripted
// question must fail the test instead of passing silently, answers come in
// order, cancel arrives after the chosen update, and the record of a
// progress window survives the window.
#include "support/ScriptedHost.h"

#include <gtest/gtest.h>

#include <stdexcept>

using testsupport::TScriptedHost;

TEST(ScriptedHost, AnswersInOrderAndRefusesUnscriptedQuestions)
{
    TScriptedHost host;
    // Answers are handed out one per question, in the order given here, so the third question
    // finds none left.
    host.Answer({mrYes, mrNo});
    EXPECT_EQ(Host().ShowMessage("Overwrite?", mtConfirmation, Buttons({mbYes, mbNo})), mrYes);
    EXPECT_EQ(Host().ShowMessage("Really?", mtWarning, Buttons({mbYes, mbNo, mbCancel})), mrNo);
    // An unscripted question throws std::logic_error, yet it is still recorded, with the answer
    // mrNone.
    EXPECT_THROW(Host().ShowMessage("Done.", mtInformation, Buttons({mbOK})), std::logic_error);

    ASSERT_EQ(host.Messages().size(), 3u);
    EXPECT_EQ(host.Messages()[1].Text, "Really?");
    EXPECT_EQ(host.Messages()[1].Type, mtWarning);
    EXPECT_EQ(host.Messages()[1].Buttons, Buttons({mbYes, mbNo, mbCancel}));
    EXPECT_EQ(host.Messages()[2].Answer, mrNone);
}

TEST(ScriptedHost, ProgressRecordsPositionsAndCancelsAfterTheChosenUpdate)
{
    TScriptedHost host;
    // The first two updates report no cancel, and the third, SetRemaining64 here, does.
    host.CancelAfterUpdates(3);
    {
        auto progress = Host().CreateProgress();
        progress->SetCaption("Pass 1 of 2");
        progress->SetMax64(10);
        progress->Show();
        progress->SetPosition64(4);
        EXPECT_FALSE(progress->CancelRequested());
        progress->StepPosition64();
        EXPECT_FALSE(progress->CancelRequested());
        progress->SetRemaining64(1);
        EXPECT_TRUE(progress->CancelRequested());
    }
    // The progress object was destroyed at the closing brace, but the host still holds its record.
    ASSERT_EQ(host.Progress().size(), 1u);
    const auto& record = *host.Progress()[0];
    // SetPosition64 gives 4, StepPosition64 adds one for 5, and SetRemaining64(1) against a max of
    // 10 gives 10 - 1 = 9.
    EXPECT_EQ(record.Positions, (std::vector<int64_t>{4, 5, 9}));
    EXPECT_EQ(record.Captions, std::vector<std::string>{"Pass 1 of 2"});
    EXPECT_TRUE(record.Shown);
    EXPECT_TRUE(record.Destroyed);
}

TEST(ScriptedHost, BusyCursorIsRestoredOnEveryPathAndTheHostPutsItsPredecessorBack)
{
    TScriptedHost outer;
    {
        // While inner lives it is what Host() returns, and its destruction puts outer back.
        TScriptedHost inner;
        EXPECT_EQ(&Host(), &inner);
        try {
            TBusyCursor busy;
            EXPECT_EQ(inner.BusyDepth(), 1);
            // The throw unwinds TBusyCursor, and its destructor brings the busy depth back to zero
            // on this path too.
            throw std::runtime_error("Can't open source");
        } catch (const std::runtime_error&) {
        }
        EXPECT_EQ(inner.BusyDepth(), 0);
        EXPECT_EQ(inner.BusyCursorUses(), 1);
        Host().ShowFileList("Files that could not be wiped", {"E:/a.txt", "E:/b.txt"});
        ASSERT_EQ(inner.FileLists().size(), 1u);
        EXPECT_EQ(inner.FileLists()[0].Files.size(), 2u);
    }
    EXPECT_EQ(&Host(), &outer);
}
