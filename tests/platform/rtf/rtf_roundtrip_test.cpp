// What the writer writes reads back as the same document, and no input, however
// damaged, gets the reader to do anything but read it or report it.
#include <gtest/gtest.h>

#include "platform/rtf/reader.h"
#include "platform/rtf/writer.h"
#include "tests/platform/rtf/generator.h"

namespace {

std::string Describe(const rtf::Document& d) {
  std::string s;
  for (const rtf::Paragraph& p : d.paragraphs) {
    s += "[" + std::to_string(static_cast<int>(p.format.alignment)) + (p.format.bullet ? " bullet" : "") + "]";
    for (const rtf::Run& r : p.runs) s += "<" + r.format.font_name + ":" + rtf::ToUtf8(r.text) + ">";
    s += "\n";
  }
  return s;
}

TEST(RtfRoundTrip, RandomDocumentsReadBackAsWritten) {
  for (unsigned seed = 1; seed <= 2000; ++seed) {
    rtftest::DocumentGenerator gen(seed);
    rtf::Document doc = gen.Make();
    std::string written = rtf::WriteRtf(doc);
    rtf::Document back;
    std::string why;
    ASSERT_TRUE(rtf::TryReadRtf(written, back, &why)) << "seed " << seed << ": " << why << "\n" << written;
    ASSERT_EQ(back, doc) << "seed " << seed << "\n" << written << "\nwritten:\n"
                         << Describe(doc) << "read:\n" << Describe(back);
    // Writing what was read gives the same bytes again.
    ASSERT_EQ(rtf::WriteRtf(back), written) << "seed " << seed;
  }
}

TEST(RtfRoundTrip, EmptyDocumentsAndEmptyParagraphs) {
  rtf::Document none;
  EXPECT_EQ(rtf::ReadRtf(rtf::WriteRtf(none)), none);
  rtf::Document blanks;
  blanks.paragraphs.resize(3);
  blanks.paragraphs[2].format.alignment = rtf::Alignment::Center;
  EXPECT_EQ(rtf::ReadRtf(rtf::WriteRtf(blanks)), blanks);
  EXPECT_EQ(rtf::PlainTextUtf8(blanks), "\r\n\r\n");
}

// Hostile variations of real RTF: bytes flipped, dropped and doubled,
// structural characters and dangerous words spliced in, the text cut short.
std::string Mutate(rtftest::DocumentGenerator& gen, std::string s) {
  static const char* const kSplices[] = {
      "{", "}", "\\", "\\'", "\\'g1", "\\bin", "\\bin99999999 ", "\\bin3 ", "\\u", "\\u-99999 ", "\\u65535?",
      "\\u-1", "\\uc9999 ", "\\uc-3 ", "{\\*", "{\\pict\\pngblip ", "{\\object{\\result{\\pict ", "{\\*\\objdata ",
      "\\par", "\\f99999 ", "\\fs0 ", "\\cf-5 ", "\\tx-99999 ", "{\\fonttbl{\\f", ";", "\\deff-1 ", "\\fcharset128 ",
      "\\ansicpg65001 ", "\\'81", "\\pn", "{\\field{\\fldrslt ", "\\ls-3 ", "\\sl-2147483648 ",
      "\\abcdefghijklmnopqrstuvwxyzabcdefgh ", "\\fi2147483647 ", "\\picw2147483647 ", "\\picscalex2147483647 ",
      "\\picwgoal-2147483648 ", "\\dn-2147483648 "};
  int edits = gen.Int(1, 6);
  for (int e = 0; e < edits && !s.empty(); ++e) {
    size_t at = static_cast<size_t>(gen.Int(0, static_cast<int>(s.size()) - 1));
    switch (gen.Int(0, 5)) {
      case 0: s[at] = static_cast<char>(gen.Int(0, 255)); break;
      case 1: s.erase(at, static_cast<size_t>(gen.Int(1, 8))); break;
      case 2: s.insert(at, s.substr(at, static_cast<size_t>(gen.Int(1, 16)))); break;
      case 3: s.insert(at, kSplices[gen.Int(0, std::size(kSplices) - 1)]); break;
      case 4: s.resize(at); break;
      default: {
        // Now and then a run of braces past the nesting limit.
        int n = gen.Chance(5) ? gen.Int(900, 1100) : gen.Int(1, 20);
        s.insert(at, std::string(static_cast<size_t>(n), gen.Chance(50) ? '{' : '}'));
        break;
      }
    }
  }
  if (s.size() > 4096) s.resize(4096);
  return s;
}

TEST(RtfRoundTrip, HundredThousandHostileInputsAreReadOrReported) {
  rtftest::DocumentGenerator gen(20261212);
  std::vector<std::string> bases;
  for (unsigned seed = 0; seed < 500; ++seed) {
    rtftest::DocumentGenerator docs(seed);
    bases.push_back(rtf::WriteRtf(docs.Make(3)));
  }
  int read = 0, refused = 0;
  for (int i = 0; i < 100000; ++i) {
    std::string input;
    if (gen.Chance(5)) {
      int n = gen.Int(0, 64);
      for (int k = 0; k < n; ++k) input += static_cast<char>(gen.Int(0, 255));
      if (gen.Chance(50)) input = "{\\rtf1" + input;
    } else {
      input = Mutate(gen, bases[static_cast<size_t>(i) % bases.size()]);
    }
    rtf::Document doc;
    try {
      doc = rtf::ReadRtf(input);
    } catch (const ERtfError&) {
      ++refused;
      continue;
    }
    ++read;
    // Whatever was read can be shown, written, and read back as it was.
    for (const rtf::Paragraph& p : doc.paragraphs)
      for (const rtf::Run& r : p.runs) {
        const rtf::Picture* shown = r.picture ? r.picture.get() : (r.object ? r.object->result.get() : nullptr);
        if (!shown) continue;
        ASSERT_GE(shown->ShownWidth(), 0);
        ASSERT_LE(shown->ShownHeight(), rtf::kMaxShownTwips);
      }
    std::string again = rtf::WriteRtf(doc);
    rtf::Document back;
    std::string why;
    ASSERT_TRUE(rtf::TryReadRtf(again, back, &why)) << why << "\ninput:\n" << input;
    ASSERT_EQ(rtf::PlainTextUtf8(back), rtf::PlainTextUtf8(doc)) << "input:\n" << input;
    (void)rtf::RtfFirstParagraph(input);
  }
  RecordProperty("read", read);
  RecordProperty("refused", refused);
  // Both outcomes were exercised, or the mutations are too weak or too strong.
  EXPECT_GT(read, 1000);
  EXPECT_GT(refused, 1000);
}

}  // namespace
