// Frames of the print-server conversation: every message comes back as it
// went, whatever the bytes of print data and however the stream is cut;
// damaged frames end the conversation.
#include "shared/PrintConversation.h"

#include <gtest/gtest.h>

namespace lv {
namespace {

std::vector<ConvMessage> Samples() {
    std::vector<ConvMessage> out;
    ConvMessage m;
    m.type = ConvType::Connect;
    m.item = kPrintService;
    m.text = kPrintTopic;
    out.push_back(m);
    m = {};
    m.type = ConvType::AdviseData;
    m.item = "4242";
    for (int i = 0; i < kPrintBlockSize; ++i) m.data.push_back(static_cast<uint8_t>(i * 7));
    m.data[3] = 0;  // zero bytes inside a block
    out.push_back(m);
    m = {};
    m.type = ConvType::AdviseDataReply;
    m.item = "4242";
    m.flag = true;
    out.push_back(m);
    m = {};
    m.type = ConvType::WindowMessage;
    m.message = kPrintAckMessage;
    m.lParam = 0xFFFFFFF0u;
    out.push_back(m);
    m = {};
    m.type = ConvType::HostAddresses;
    m.item = "1";
    m.text = "127.0.0.1\n::1\n";
    out.push_back(m);
    return out;
}

bool Same(const ConvMessage& a, const ConvMessage& b) {
    return a.type == b.type && a.item == b.item && a.text == b.text && a.data == b.data && a.flag == b.flag &&
           a.message == b.message && a.wParam == b.wParam && a.lParam == b.lParam;
}

TEST(PrintConversation, MessagesSurviveAnyCutOfTheStream) {
    std::vector<uint8_t> stream;
    for (const ConvMessage& m : Samples()) {
        const auto f = EncodeConv(m);
        stream.insert(stream.end(), f.begin(), f.end());
    }
    for (std::size_t piece : {std::size_t(1), std::size_t(3), std::size_t(1000), stream.size()}) {
        ConvReader reader;
        std::vector<ConvMessage> got;
        for (std::size_t at = 0; at < stream.size(); at += piece) {
            reader.Feed(std::span<const uint8_t>(stream.data() + at, std::min(piece, stream.size() - at)));
            while (auto m = reader.Next()) got.push_back(*m);
        }
        const auto want = Samples();
        ASSERT_EQ(got.size(), want.size()) << "pieces of " << piece;
        for (std::size_t i = 0; i < want.size(); ++i) EXPECT_TRUE(Same(got[i], want[i])) << i;
        EXPECT_FALSE(reader.failed());
    }
}

TEST(PrintConversation, DamagedFramesFailTheReader) {
    const std::vector<std::vector<uint8_t>> bad = {
        {0, 0, 0, 0},                                             // empty body
        {0xFF, 0xFF, 0, 0},                                       // longer than any message
        {1, 0, 0, 0, 99},                                         // unknown type
        {4, 0, 0, 0, uint8_t(ConvType::AdviseStart), 9, 0, 'x'},  // a text running past the body
        {3, 0, 0, 0, uint8_t(ConvType::ConnectReply), 1, 1},      // bytes left over
    };
    for (const auto& frame : bad) {
        ConvReader reader;
        reader.Feed(frame);
        EXPECT_FALSE(reader.Next().has_value());
        EXPECT_TRUE(reader.failed()) << int(frame[0]);
        // Nothing after a damaged frame is taken.
        reader.Feed(EncodeConv(Samples()[0]));
        EXPECT_FALSE(reader.Next().has_value());
    }
}

TEST(PrintConversation, SessionItemIsTheDecimalId) {
    EXPECT_EQ(SessionItem(4294967295u), "4294967295");
    EXPECT_EQ(SessionItem(7), "7");
}

}  // namespace
}  // namespace lv
