/*
 * Runs the channel poll against a simulated instrument and checks what it writes to a recording
 * view, what it keeps in state and which frames it sends. A test loads values or raw blocks into
 * the simulator, sets up the view, calls Poll with a number of passes and then compares the
 * records. Changes in mid-poll are made from the view's callbacks, onPassEnd and
 * onProcessMessages, which run while Poll is still busy. Assigning an empty view clears its
 * settings, records and callbacks, so it has to come before a case's own settings; the history in
 * state survives it.
 */
#include <chrono>
#include <string>
#include <vector>

#include "PollFixture.h"
#include "modbus/ModbusExchange.h"

namespace ks {
namespace {

using namespace std::chrono_literals;
using test::RecordingPollView;
using Row = RecordingPollView::Row;

// Bytes the text leaves out stay zero. The copy is bounded only by the text, so it must not hold
// more bytes than a block.
sim::ChannelBlock Block(const char* hex) {
    const auto bytes = test::Hex(hex);
    sim::ChannelBlock block{};
    std::copy(bytes.begin(), bytes.end(), block.begin());
    return block;
}

// With the right checksum in byte 14.
sim::ChannelBlock Checked(const char* hex) {
    sim::ChannelBlock block = Block(hex);
    // Counting from zero, this is the second to last of the 16 bytes, so the cases write 00 there
    // and have it replaced.
    block[14] = sim::ChannelChecksum(block);
    return block;
}

// Gives an expected request in the same text form as ReceivedHex, CRC included, so that frames
// compare as strings.
std::string Frame(const char* hexWithoutCrc) {
    return test::HexText(test::WithCrc(hexWithoutCrc));
}

// Both ends are included: Counting(17, 21) gives five texts.
std::vector<std::string> Counting(int from, int to) {
    std::vector<std::string> texts;
    for (int i = from; i <= to; ++i) texts.push_back(std::to_string(i));
    return texts;
}

// Strings the parts together in order, so an expected BufLen record can be written as its phases:
// the 0 shown at the start, the climb, the plateau.
std::vector<std::string> Joined(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Adds a fault script for the tests that need a good pass, a broken one and a good one again. It
// must be called from onPassEnd, because the faults have to change between passes.
class ChannelPollTest : public test::PollFixture {
  protected:
    // Values 1 in the first pass, 2 in the second, whose sixth read gets a corrupt reply, and 3
    // after; called at the end of each pass.
    void FailTheSecondPassAtItsSixthRead(int pass) {
        if (pass == 1) {
            SetAllValues(2.0f, 2.0f, 2.0f);
            // The count starts at this call, so request 6 is channel 5 of the second pass, and
            // channels 0 to 4 are still read with the new values.
            sim->SetFaultFromRequest(6);
            sim->SetCorruptCrc(true);
        } else if (pass == 2) {
            // The fault is lifted as the broken pass ends, so the third pass can read all 16
            // channels.
            sim->ClearFaults();
            SetAllValues(3.0f, 3.0f, 3.0f);
        }
    }
};

// One pass covers all the cases, because case i is loaded into channel i. The checks on the
// history further down name channels 0, 3 and 4 by number, so moving a case means changing them
// too.
TEST_F(ChannelPollTest, OnePassShowsEachKindOfBlock) {
    struct Case {
        const char* what;
        sim::ChannelBlock block;
        Row expected;  // column 0 is the window's title, not the poll's
    } const cases[] = {
        {"not ready, whatever the rest holds",
         Block("01 A5 3F 80 00 00 3F 80 00 00 3F 80 00 00 12 34"),
         {"", "   -", "", "", "", "", ""}},
        {"other flags do not matter",
         sim::BuildChannelBlock(0xFE, 0x00, 0.5f, 0.5f, 0.5f),
         {"", "   +", "   +", "  00000000", "   0,5000000", "   0,5000000", "   0,5000000"}},
        {"all zero with checksum FF",
         Block("00 00 00 00 00 00 00 00 00 00 00 00 00 00 FF 00"),
         {"", "   +", "   +", "  00000000", "   0,0000000", "   0,0000000", "   0,0000000"}},
        {"all zero with checksum 00",
         Block("00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"),
         {"", "   +", "   -", "", "", "", ""}},
        {"status 80, marked values",
         sim::BuildChannelBlock(0x00, 0x80, 0.05f, -0.05f, 0.5f),
         {"", "   +", "   +", "  10000000", "   0,0500000   (!!!)", "  -0,0500000   (!!!)",
          "   0,5000000"}},
        {"status 01, small values",
         sim::BuildChannelBlock(0x00, 0x01, 0.00001f, 0.0f, -0.5f),
         {"", "   +", "   +", "  00000001", "   0,0000100", "   0,0000000", "  -0,5000000"}},
        {"upper marker bound",
         Checked("00 A5 3D CC CC CD 3D CC CC CC BD CC CC CC 00 00"),
         {"", "   +", "   +", "  10100101", "   0,1000000", "   0,1000000   (!!!)",
          "  -0,1000000   (!!!)"}},
        {"lower marker bound",
         Checked("00 00 38 BC BE 61 38 BC BE 62 B8 BC 9D 0F 00 00"),
         {"", "   +", "   +", "  00000000", "   0,0000900", "   0,0000900   (!!!)",
          "  -0,0000899"}},
        {"highest exponents and negative zero",
         Checked("00 00 7F 80 00 00 FF 7F FF FF 80 00 00 00 00 00"),
         {"", "   +", "   +", "  00000000", "   8,50705917302346159E37", "  -1,7014117331926443E38",
          "   0,0000000"}},
    };
    // Plain values go in first and the case blocks then replace those of channels 0 to 8. The
    // other way round the cases would be overwritten.
    for (int c = 0; c < ChannelCount; ++c) SetValues(c, 1.0f, 2.0f, 3.0f);
    for (std::size_t i = 0; i < std::size(cases); ++i)
        SetBlock(static_cast<int>(i), cases[i].block);
    // The expected texts above use a decimal comma; the other tests here keep the view's default
    // point.
    view.separator = ",";

    Poll(1);

    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(view.ChannelRow(static_cast<int>(i)), cases[i].expected) << cases[i].what;
    }
    // A channel without a case of its own shows that the odd blocks before it do not disturb later
    // reads.
    EXPECT_EQ(view.ChannelRow(15), (Row{"", "   +", "   +", "  00000000", "   1,0000000",
                                        "   2,0000000", "   3,0000000"}));
    // Rejected blocks add nothing to the history; accepted ones are its newest entry.
    for (const int rejected : {0, 3}) {
        // Channel 0 was not ready and channel 3 had a wrong checksum, so their rings must still
        // hold the zeros they started with.
        for (const ValueRing& ring : state.ChannelHistory[rejected]) {
            for (const double v : ring) EXPECT_EQ(v, 0.0) << "channel " << rejected;
        }
    }
    // The indexes are channel, value and entry, with the newest entry at 0. The expected number is
    // a float widened to double, since 0.05f becomes 0.05000000074505806 and would not equal the
    // literal 0.05.
    EXPECT_EQ(state.ChannelHistory[4][0][0], static_cast<double>(0.05f));
    EXPECT_EQ(state.ChannelHistory[4][1][0], static_cast<double>(-0.05f));
    EXPECT_EQ(state.ChannelHistory[15][2][0], 3.0);
    // Every read advances BufLen, rejected blocks too.
    EXPECT_EQ(view.bufLenTexts, Joined({{"0"}, Counting(1, 16)}));
    // One entry for the whole pass, not one for each good read.
    EXPECT_EQ(view.visibility, std::vector<bool>{true});
    EXPECT_EQ(view.colour, CellColour::Window);

    // Channel c's block starts at register 0x7F00 + 8 * c and takes 8 registers, which is 16
    // bytes. Channel 15 is therefore asked for at 0x7F78.
    std::vector<std::string> requests;
    for (int c = 0; c < ChannelCount; ++c) {
        const std::string low = test::HexText({static_cast<std::uint8_t>(8 * c)});
        requests.push_back(Frame(("01 03 7F " + low + " 00 08").c_str()));
    }
    // Comparing the whole log checks the order of the channels and also that nothing else was
    // sent.
    EXPECT_EQ(ReceivedHex(), requests);
}

// Channel 0 is watched because it is read first in a pass, so BufLen there is 1, then 17, then 33
// unless the buffer size holds it lower. With size 2 the third mean is (2 + 4) / 2 = 3 and the
// third spread is 4 - 2 = 2. With size 50 the second mean is (1 + 2) / 17 = 0.1764706 and the
// third is (1 + 2 + 4) / 33 = 0.2121212.
TEST_F(ChannelPollTest, StatisticsOverTheHistory) {
    struct Case {
        const char* what;
        int statistic;
        const char* bufferSize;
        CellColour colour;
        // Channel 0's three cells after each of three passes with readings 1, 2, 4 (value 1),
        // their negatives (value 2) and a constant 0.05 (value 3).
        std::vector<std::vector<std::string>> shown;
    } const cases[] = {
        {"current",
         StatisticCurrent,
         "2",
         CellColour::Window,
         {{"   1.0000000", "  -1.0000000", "   0.0500000   (!!!)"},
          {"   2.0000000", "  -2.0000000", "   0.0500000   (!!!)"},
          {"   4.0000000", "  -4.0000000", "   0.0500000   (!!!)"}}},
        {"mean of the two newest",
         StatisticMean,
         "2",
         CellColour::Red,
         {{"   1.0000000", "  -1.0000000", "   0.0500000"},
          {"   1.5000000", "  -1.5000000", "   0.0500000"},
          {"   3.0000000", "  -3.0000000", "   0.0500000"}}},
        {"spread of the two newest",
         StatisticNoise,
         "2",
         CellColour::Aqua,
         {{"   0.0000000", "   0.0000000", "   0.0000000"},
          {"   1.0000000", "   1.0000000", "   0.0000000"},
          {"   2.0000000", "   2.0000000", "   0.0000000"}}},
        // BufLen is 1, 17 and 33 at channel 0: the zeros of the empty history count.
        {"mean while BufLen grows",
         StatisticMean,
         "50",
         CellColour::Red,
         {{"   1.0000000", "  -1.0000000", "   0.0500000"},
          {"   0.1764706", "  -0.1764706", "   0.0058824"},
          {"   0.2121212", "  -0.2121212", "   0.0045455"}}},
        {"an unknown item shows the readings",
         5,
         "2",
         CellColour::Window,
         {{"   1.0000000", "  -1.0000000", "   0.0500000   (!!!)"},
          {"   2.0000000", "  -2.0000000", "   0.0500000   (!!!)"},
          {"   4.0000000", "  -4.0000000", "   0.0500000   (!!!)"}}},
    };
    const float readings[] = {1.0f, 2.0f, 4.0f};
    for (const Case& c : cases) {
        // The history outlives a poll, so it is emptied for each case. Otherwise readings of the
        // case before would enter the means that reach back 17 or 33 entries.
        state.ChannelHistory = {};
        view = {};
        view.statistic = c.statistic;
        view.bufferSizeText = c.bufferSize;
        std::vector<std::vector<std::string>> shown;
        view.onPassEnd = [&](int pass) {
            const Row& row = view.ChannelRow(0);
            shown.push_back({row[4], row[5], row[6]});
            // Passes count from 1 while the array counts from 0, so readings[pass] is already the
            // next pass's reading. After pass 3 there is none left, hence the test.
            if (pass < 3) SetAllValues(readings[pass], -readings[pass], 0.05f);
        };
        SetAllValues(readings[0], -readings[0], 0.05f);

        Poll(3);

        EXPECT_EQ(shown, c.shown) << c.what;
        EXPECT_EQ(view.colour, c.colour) << c.what;
    }
}

// Separates two things a new poll treats differently: BufLen starts again from 0, while the
// history keeps the entries of the earlier poll.
TEST_F(ChannelPollTest, AMeanInTheFirstPassCoversEarlierPolls) {
    SetAllValues(3.0f, 3.0f, 3.0f);
    Poll(1);

    // A second poll with other readings: the grid starts empty but the history does not.
    SetAllValues(1.0f, 1.0f, 1.0f);
    view = {};
    // Row 0 of cells holds the titles, so cells[1] is the row that ChannelRow(0) returns. Titles
    // in row 0 and column 0 must survive the clearing at the start of a poll; the stale reading
    // must not.
    view.cells[0][1] = "RDY";
    view.cells[1][0] = "  Канал 1";
    view.cells[1][4] = "stale";
    view.statistic = StatisticMean;
    Row firstTurn;
    view.onProcessMessages = [&] {
        // Only the first turn is kept, as it comes after the clearing and before channel 0 has a
        // new reading to show.
        if (view.messageTurns == 1) firstTurn = view.ChannelRow(0);
    };
    Poll(1);

    EXPECT_EQ(firstTurn, (Row{"  Канал 1", "", "", "", "", "", ""}));
    EXPECT_EQ(view.cells[0][1], "RDY");
    // Channel c averages c + 1 entries: the new 1, the first poll's 3 and zeros.
    EXPECT_EQ(view.ChannelRow(0)[4], "   1.0000000");
    // Channel 1 takes two entries, (1 + 3) / 2 = 2. Channel 15 takes sixteen, (1 + 3) / 16 = 0.25,
    // the other fourteen being zeros.
    EXPECT_EQ(view.ChannelRow(1)[4], "   2.0000000");
    EXPECT_EQ(view.ChannelRow(15)[4], "   0.2500000");
}

// The record has the starting 0 and then one text for each read. Four passes make 64 reads: 1 to
// 48, then 49, then 50 fifteen times, as the size stops the growth.
TEST_F(ChannelPollTest, BufLenAndTheBufferSize) {
    struct Case {
        const char* what;
        const char* bufferSize;
        const char* changedAfterPass1;  // nullptr: left alone
        int passes;
        const char* fieldAfter;
        std::vector<std::string> bufLenTexts;
    } const cases[] = {
        {"grows once per channel read", "50", nullptr, 4, "50",
         Joined({{"0"}, Counting(1, 48), {"49"}, std::vector<std::string>(15, "50")})},
        {"a smaller size holds it", "5", nullptr, 1, "5",
         Joined({{"0"}, Counting(1, 5), std::vector<std::string>(11, "5")})},
        {"lowered below BufLen: drops at the next channel", "50", "3", 2, "3",
         Joined({{"0"}, Counting(1, 16), std::vector<std::string>(16, "3")})},
        {"99 is brought down to 50", "99", nullptr, 1, "50", Joined({{"0"}, Counting(1, 16)})},
        {"0 is brought up to 1", "0", nullptr, 1, "1",
         Joined({{"0"}, std::vector<std::string>(16, "1")})},
        {"negative is brought up to 1", "-7", nullptr, 1, "1",
         Joined({{"0"}, std::vector<std::string>(16, "1")})},
        {"empty counts as 1 and stays empty", "", nullptr, 1, "",
         Joined({{"0"}, std::vector<std::string>(16, "1")})},
        {"not a number counts as 1 and stays", "+", nullptr, 1, "+",
         Joined({{"0"}, std::vector<std::string>(16, "1")})},
    };
    SetAllValues(1.0f, 1.0f, 1.0f);
    for (const Case& c : cases) {
        // State needs no reset between the cases, since each poll begins its count at 0, as the
        // first expected text shows.
        view = {};
        view.bufferSizeText = c.bufferSize;
        view.onPassEnd = [&](int pass) {
            if (pass == 1 && c.changedAfterPass1 != nullptr) {
                // BufLen is 16 when the field changes, so the next read shows 3 instead of 17.
                view.bufferSizeText = c.changedAfterPass1;
            }
        };

        Poll(c.passes);

        EXPECT_EQ(view.bufLenTexts, c.bufLenTexts) << c.what;
        // A number out of range is corrected in the field itself, while text that gives no number
        // is left as typed and only counts as 1.
        EXPECT_EQ(view.bufferSizeText, c.fieldAfter) << c.what;
        EXPECT_EQ(state.BufLen, std::stoi(c.bufLenTexts.back())) << c.what;
    }
}

TEST_F(ChannelPollTest, AFailedReadHidesTheGridUntilTheNextGoodRead) {
    SetAllValues(1.0f, 1.0f, 1.0f);
    std::vector<std::array<Row, ChannelCount>> passEnds;
    std::vector<bool> visibleAtPassEnd;
    view.onPassEnd = [&](int pass) {
        // The rows are copied, because later passes overwrite the same cells.
        std::array<Row, ChannelCount> rows;
        for (int c = 0; c < ChannelCount; ++c) rows[c] = view.ChannelRow(c);
        passEnds.push_back(rows);
        visibleAtPassEnd.push_back(view.gridVisible);
        FailTheSecondPassAtItsSixthRead(pass);
    };

    Poll(3);

    EXPECT_EQ(visibleAtPassEnd, (std::vector<bool>{true, false, true}));
    EXPECT_EQ(view.visibility, (std::vector<bool>{true, false, true}));
    // Five reads of the second pass take the count to 21, the failed one puts it back to 0, and
    // the third pass counts from 1 again.
    EXPECT_EQ(view.bufLenTexts,
              Joined({{"0"}, Counting(1, 16), Counting(17, 21), {"0"}, Counting(1, 16)}));
    // While hidden, the grid keeps what it had: the new readings of channels 0..4, the old rest.
    for (int c = 0; c < ChannelCount; ++c) {
        EXPECT_EQ(passEnds[1][c][4], c < 5 ? "   2.0000000" : "   1.0000000") << c;
        EXPECT_EQ(passEnds[2][c][4], "   3.0000000") << c;
    }
    // The second pass stops at its failed read: six requests were sent, and the ten channels after
    // that were not asked for.
    EXPECT_EQ(sim->ReceivedFrames().size(), 16u + 6u + 16u);
}

// The simulator gone mid-poll: its pseudo-terminal hangs up, and the next request's write meets
// that before any wait for a reply could.
TEST_F(ChannelPollTest, ALineThatHangsUpEndsThePollWithItsError) {
    SetAllValues(1.0f, 1.0f, 1.0f);
    struct Case {
        const char* what;
        bool cut;  // the first write of a pass is the switch write
    } const cases[] = {{"a channel read", false}, {"the switch write", true}};
    for (const Case& c : cases) {
        view = {};
        view.onPassEnd = [&](int pass) {
            if (pass == 1) {
                sim->Stop();
                // With the flag set the next pass begins with the switch write, so that is the
                // write that meets the dead line. Without it the read of channel 0 does.
                state.CutChanged = c.cut;
            }
            if (pass >= 50) link.Abort();  // a poll that goes on would not end by itself
        };
        Poll(1000);
        // The pass that met the error still counts as ended, which makes two. The poll then stops
        // by itself, far short of the 1000 passes allowed.
        EXPECT_EQ(view.passes, 2) << c.what;
        EXPECT_FALSE(view.gridVisible) << c.what;
        EXPECT_TRUE(link.LineHungUp()) << c.what;
        // The simulator has been stopped, so the fixture is rebuilt by hand for the next case.
        // SetUp follows after the last case as well, because the test framework still runs its own
        // TearDown at the end.
        TearDown();
        SetUp();
        SetAllValues(1.0f, 1.0f, 1.0f);
    }
}

TEST_F(ChannelPollTest, OnlyAPassThatReadEveryChannelIsHandedOverWhole) {
    SetAllValues(1.0f, 1.0f, 1.0f);
    view.onPassEnd = [&](int pass) { FailTheSecondPassAtItsSixthRead(pass); };

    Poll(3);

    // Passes 1 and 3; the failed pass's five readings are not handed over as a pass.
    const double values[] = {1.0, 3.0};
    // An assertion that ends the test, since the loop below indexes passReadings by this count.
    ASSERT_EQ(view.passReadings.size(), std::size(values));
    for (std::size_t i = 0; i < std::size(values); ++i) {
        const PassReading& pass = view.passReadings[i];
        // The failed pass put the count back to 0, so the third pass ends at 16 just like the
        // first.
        EXPECT_EQ(pass.readings, 16) << "pass " << i;
        for (int c = 0; c < ChannelCount; ++c) {
            const ChannelReading& reading = pass.channels[c];
            EXPECT_TRUE(reading.Accepted()) << "pass " << i << ", channel " << c;
            EXPECT_EQ(reading.values, (ChannelValues{values[i], values[i], values[i]}))
                << "pass " << i << ", channel " << c;
            EXPECT_EQ(reading.readings, c + 1) << "pass " << i << ", channel " << c;
        }
    }
}

TEST_F(ChannelPollTest, AbortDuringAReadLeavesThatChannelAlone) {
    SetAllValues(1.0f, 1.0f, 1.0f);
    // Stays -1 until the abort, which lets the callback below act only once.
    int writesAtAbort = -1;
    view.stopAfterPasses = 100;
    view.onPassEnd = [&](int pass) {
        if (pass != 1) return;
        SetAllValues(2.0f, 2.0f, 2.0f);
        // Channel 3's reply in the next pass is late; the operator closes meanwhile.
        sim->SetFaultFromRequest(4);
        // The delay keeps the reply outstanding long enough for a message turn to see that the
        // request has arrived.
        sim->SetReplyDelay(300ms);
        view.onProcessMessages = [&] {
            // 16 requests of the first pass and four of the second: channels 0 to 2 are done and
            // channel 3 is waiting for its reply.
            if (writesAtAbort < 0 && sim->ReceivedFrames().size() >= 16u + 4u) {
                link.Abort();
                // Any cell written after this moment would make the final count differ.
                writesAtAbort = view.cellWrites;
            }
        };
    };

    Poll(100);

    EXPECT_TRUE(link.AbortRequested());
    // An aborted pass does not count as ended, unlike one that met a line error.
    EXPECT_EQ(view.passes, 1);
    EXPECT_EQ(view.cellWrites, writesAtAbort);
    for (int c = 0; c < ChannelCount; ++c) {
        EXPECT_EQ(view.ChannelRow(c)[4], c < 3 ? "   2.0000000" : "   1.0000000") << c;
    }
    // 16 reads of the first pass and 3 of the second. The abort neither counts channel 3 nor puts
    // BufLen back to 0, as a failed read would.
    EXPECT_EQ(view.bufLenTexts.back(), "19");
    EXPECT_EQ(state.BufLen, 19);
    EXPECT_TRUE(view.gridVisible);
}

// The requests are Modbus function 0F, writing 16 coils from address 0x0960 in two data bytes. The
// box's state decides whether they are all set or all cleared.
TEST_F(ChannelPollTest, TheSwitchWriteIsRepeatedUntilItGoesThrough) {
    struct Case {
        bool ticked;
        const char* request;
        std::uint16_t coilsBefore;
        std::uint16_t coilsAfter;
    } const cases[] = {
        {true, "01 0F 09 60 00 10 02 FF FF", 0x0000, 0xFFFF},
        {false, "01 0F 09 60 00 10 02 00 00", 0xFFFF, 0x0000},
    };
    SetAllValues(1.0f, 1.0f, 1.0f);
    for (const Case& c : cases) {
        sim->ClearLog();
        // The coils start opposite to what the case expects, so the final check cannot pass
        // without a write.
        sim->WithInstrument([&](sim::Instrument& i) { i.SetCoils(c.coilsBefore); });
        view = {};
        view.cut = c.ticked;
        // Set by hand here, in place of a click on the box.
        state.CutChanged = true;
        // The first pass's switch write and its first read both get corrupt replies.
        sim->SetCorruptCrc(true);
        view.onPassEnd = [&](int pass) {
            if (pass == 1) {
                // A write whose reply is corrupt leaves the flag set, and that is what makes the
                // next pass send it again.
                EXPECT_TRUE(state.CutChanged);
                sim->ClearFaults();
            }
        };

        Poll(3);

        const std::string write = Frame(c.request);
        const std::string read0 = Frame("01 03 7F 00 00 08");
        const auto frames = ReceivedHex();
        // Pass 1 sends the write and one read, both failing. Pass 2 repeats the write before its
        // 16 reads, and pass 3 only reads, which makes 35 frames.
        ASSERT_EQ(frames.size(), 2u + 1u + 16u + 16u);
        EXPECT_EQ(frames[0], write);
        EXPECT_EQ(frames[1], read0);
        EXPECT_EQ(frames[2], write);
        EXPECT_EQ(frames[3], read0);
        // Once through, no more writes.
        for (std::size_t i = 3; i < frames.size(); ++i) EXPECT_NE(frames[i], write);
        EXPECT_FALSE(state.CutChanged);
        sim->WithInstrument([&](sim::Instrument& i) { EXPECT_EQ(i.Coils(), c.coilsAfter); });
    }
}

TEST_F(ChannelPollTest, NoSwitchWriteWithoutAClick) {
    SetAllValues(1.0f, 1.0f, 1.0f);
    // The box is ticked but CutChanged is not set, so the state of the box alone must not cause a
    // write.
    view.cut = true;
    Poll(2);
    // The first eight characters are three bytes: the unit address, function 03 and the high byte
    // of the register address, which the reads of all channels share.
    for (const std::string& frame : ReceivedHex()) EXPECT_EQ(frame.substr(0, 8), "01 03 7F");
    sim->WithInstrument([](sim::Instrument& i) { EXPECT_EQ(i.Coils(), 0u); });
}

}  // namespace
}  // namespace ks
