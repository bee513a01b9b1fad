/*
 * Checks the frame and summary encoding of the watch protocol by handing encoded bytes straight to
 * the decoder, with no socket between them. The frame tests build a stream with AppendFrame, pass
 * it to a FrameReader through Feed and take the frames out with Next. The summary tests send a
 * WatchInfo through EncodeInfo and DecodeInfo, or give DecodeInfo text that it must turn down.
 */
#include "platform/watch_protocol.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace platform::watch;

// Stops at the first empty result, which can mean that no whole frame is ready yet or that the
// stream is broken; Broken() tells the two apart.
std::vector<Frame> ReadAll(FrameReader& reader) {
  std::vector<Frame> frames;
  while (auto f = reader.Next()) frames.push_back(*f);
  return frames;
}

TEST(WatchProtocolTest, FramesSurviveAnyCuttingOfTheStream) {
  std::string stream;
  AppendFrame(stream, FrameType::kScreen, "\x1b[1;1HA");
  AppendFrame(stream, FrameType::kNotice, "");
  AppendFrame(stream, FrameType::kEnd, std::string(300, 'x'));
  // Size 1 cuts at every byte, in headers and payloads alike; the other small sizes move the cuts
  // to changing places within the frames.
  for (std::size_t piece : {1u, 2u, 3u, 7u, 1000u}) {
    SCOPED_TRACE("pieces of " + std::to_string(piece));
    FrameReader reader;
    std::vector<Frame> frames;
    for (std::size_t at = 0; at < stream.size(); at += piece) {
      reader.Feed(std::string_view(stream).substr(at, piece));
      for (Frame& f : ReadAll(reader)) frames.push_back(std::move(f));
    }
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].type, FrameType::kScreen);
    EXPECT_EQ(frames[0].payload, "\x1b[1;1HA");
    EXPECT_EQ(frames[1].type, FrameType::kNotice);
    EXPECT_EQ(frames[1].payload, "");
    EXPECT_EQ(frames[2].payload, std::string(300, 'x')) << "a length past one byte";
    EXPECT_FALSE(reader.Broken());
  }
}

TEST(WatchProtocolTest, APayloadLongerThanAFrameGoesInSeveralFramesOfItsType) {
  // Two full payloads and 5 bytes over need at least three frames. The test joins the pieces again
  // and does not fix where they are split.
  const std::string big(kMaxPayload * 2 + 5, 'z');
  std::string stream;
  AppendFrame(stream, FrameType::kScreen, big);
  FrameReader reader;
  reader.Feed(stream);
  std::string joined;
  for (const Frame& f : ReadAll(reader)) {
    EXPECT_EQ(f.type, FrameType::kScreen);
    EXPECT_LE(f.payload.size(), kMaxPayload);
    joined += f.payload;
  }
  EXPECT_EQ(joined, big);
}

TEST(WatchProtocolTest, AnUnknownFrameTypeBreaksTheStream) {
  FrameReader reader;
  std::string stream;
  AppendFrame(stream, FrameType::kScreen, "ok");
  stream += "Q\x00\x01!";
  AppendFrame(stream, FrameType::kScreen, "after");
  reader.Feed(stream);
  EXPECT_EQ(ReadAll(reader).size(), 1u);
  EXPECT_TRUE(reader.Broken());
}

TEST(WatchProtocolTest, TheSummaryRoundTripsAndKeepsItsFieldsApart) {
  WatchInfo info;
  info.node = 12;
  info.program = "velmdoor";
  info.pid = 4242;
  info.caller = "JOHN\tSMITH\r\n";  // a caller's name cannot shift the fields
  info.started = 1766280000;
  info.minutes_left = -3;
  info.last_key = 1766280123;
  info.watchers = 2;
  const auto back = DecodeInfo(EncodeInfo(info));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->node, 12);
  EXPECT_EQ(back->program, "velmdoor");
  EXPECT_EQ(back->pid, 4242);
  // A tab separates the fields, so the tab, CR and LF in the name each come back as one blank, two
  // of them at the end.
  EXPECT_EQ(back->caller, "JOHN SMITH  ");
  EXPECT_EQ(back->started, 1766280000);
  EXPECT_EQ(back->minutes_left, -3);
  EXPECT_EQ(back->last_key, 1766280123);
  EXPECT_EQ(back->watchers, 2);
}

TEST(WatchProtocolTest, AMalformedSummaryIsRefused) {
  // A good summary has eight fields. These are empty, one short, one over, or have a letter as
  // node, a blank inside the minutes, or no pid.
  for (const char* bad : {"", "1\tvelmdoor\t1\tJOHN\t0\t45\t0", "1\tvelmdoor\t1\tJOHN\t0\t45\t0\t0\textra",
                          "x\tvelmdoor\t1\tJOHN\t0\t45\t0\t0", "1\tvelmdoor\t1\tJOHN\t0\t4 5\t0\t0",
                          "1\tvelmdoor\t\tJOHN\t0\t45\t0\t0"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(DecodeInfo(bad).has_value());
  }
}

TEST(WatchProtocolTest, SocketNamesFollowTheNode) {
  EXPECT_EQ(SocketName(0), "node0.sock");
  EXPECT_EQ(SocketName(17), "node17.sock");
}

}  // namespace
