// Readers and writers that are not ours agree with ours: RTF that another
// word processor wrote (committed fixtures, made from the .html and .fodt
// beside them) reads into the text and formats it shows, and the text of RTF
// we write comes back out of LibreOffice (committed) and unrtf (run here).
#include <gtest/gtest.h>

#include <cstdio>
#include <random>

#include "platform/rtf/reader.h"
#include "platform/rtf/writer.h"
#include "platform/rtl/strings.h"
#include "tests/support/tempdir.h"

namespace {

// Hands the reader the raw bytes of the file, with no text conversion before it.
rtf::Document ReadFixture(const std::string& name) {
  return rtf::ReadRtf(testsupport::ReadFileBytes(std::string(VELMORA_FIXTURES_DIR) + "/rtf/" + name));
}

// The run that holds `text` (whole), or null.
const rtf::Run* RunWith(const rtf::Document& d, std::u16string_view text) {
  // The first match in reading order wins. The pointer leads into d, so the document must stay
  // alive and unchanged while it is used.
  for (const rtf::Paragraph& p : d.paragraphs)
    for (const rtf::Run& r : p.runs)
      if (r.text == text) return &r;
  return nullptr;
}

TEST(RtfOracle, OtherWritersFormattedTextReadsAsTheyShowIt) {
  rtf::Document d = ReadFixture("formats.rtf");
  // Paragraphs are joined by CR LF with none after the last, so six paragraphs give five breaks.
  EXPECT_EQ(rtf::PlainTextUtf8(d),
            "Plain bold italic underlined struck red blue\r\nLarge sans\r\nCentred\r\nRight\r\nMono x2 H2O\r\nIndented");
  ASSERT_EQ(d.paragraphs.size(), 6u);
  struct Expect {
    const char16_t* text;
    bool bold, italic, underline, strike;
    std::int32_t color;
  };
  // Colours hold red in the low byte and blue in the high one: red is 0x0000FF, and 0xFF8000 is
  // full blue with half green.
  const Expect runs[] = {
      {u"bold", true, false, false, false, rtf::kAutoColor},
      {u"italic", false, true, false, false, rtf::kAutoColor},
      {u"underlined", false, false, true, false, rtf::kAutoColor},
      {u"struck", false, false, false, true, rtf::kAutoColor},
      {u"red", false, false, false, false, 0x0000FF},
      {u"blue", false, false, false, false, 0xFF8000},
  };
  for (const Expect& e : runs) {
    const rtf::Run* r = RunWith(d, e.text);
    ASSERT_NE(r, nullptr) << rtf::ToUtf8(e.text);
    EXPECT_EQ(r->format.bold, e.bold) << rtf::ToUtf8(e.text);
    EXPECT_EQ(r->format.italic, e.italic) << rtf::ToUtf8(e.text);
    EXPECT_EQ(r->format.underline, e.underline) << rtf::ToUtf8(e.text);
    EXPECT_EQ(r->format.strike, e.strike) << rtf::ToUtf8(e.text);
    EXPECT_EQ(r->format.color, e.color) << rtf::ToUtf8(e.text);
    EXPECT_EQ(r->format.font_name, "Liberation Serif");
    EXPECT_EQ(r->format.size, 24);
  }
  const rtf::Run* large = RunWith(d, u"Large sans");
  ASSERT_NE(large, nullptr);
  EXPECT_EQ(large->format.font_name, "Liberation Sans");
  EXPECT_EQ(large->format.size, 36);
  EXPECT_EQ(d.paragraphs[2].format.alignment, rtf::Alignment::Center);
  EXPECT_EQ(d.paragraphs[3].format.alignment, rtf::Alignment::Right);
  // The line splits where the offset changes, into "Mono x", "2", " H", "2" and "O", so runs 1 and
  // 3 are the two raised and lowered digits.
  EXPECT_EQ(d.paragraphs[4].runs[1].format.offset, 7);  // superscript
  EXPECT_EQ(d.paragraphs[4].runs[3].format.offset, -2);
  EXPECT_EQ(d.paragraphs[4].runs[0].format.font_name, "Liberation Mono");
  const rtf::ParaFormat& indented = d.paragraphs[5].format;
  // Measured in twips, 1440 to the inch: the paragraph starts one inch in, and its first line
  // hangs back a quarter inch, to 1080.
  EXPECT_EQ(indented.left_indent, 1440);
  EXPECT_EQ(indented.right_indent, 720);
  EXPECT_EQ(indented.first_indent, -360);
  EXPECT_EQ(indented.space_after, 140);
}

TEST(RtfOracle, OtherWritersListsTabsAndCharactersRead) {
  rtf::Document lists = ReadFixture("lists.rtf");
  ASSERT_EQ(lists.paragraphs.size(), 4u);
  EXPECT_EQ(rtf::PlainTextUtf8(lists), "Guests:\r\nAnna\r\nBruno\r\nDone");
  std::vector<bool> bullets;
  // A list item is marked by a flag on its paragraph; the plain text above shows no bullet
  // character.
  for (const rtf::Paragraph& p : lists.paragraphs) bullets.push_back(p.format.bullet);
  EXPECT_EQ(bullets, (std::vector<bool>{false, true, true, false}));

  rtf::Document tabs = ReadFixture("tabs.rtf");
  EXPECT_EQ(rtf::PlainTextUtf8(tabs), "Table\tSeats\t8\r\nLine one\r\nline two");
  // Three lines but two paragraphs: "Line one" and "line two" are parted by a line break inside
  // one paragraph, which the plain text also shows as CR LF.
  ASSERT_EQ(tabs.paragraphs.size(), 2u);
  std::vector<rtf::TabStop> stops = {{rtf::TabStop::Left, rtf::TabStop::None, 2880},
                                     {rtf::TabStop::Right, rtf::TabStop::Dots, 5760}};
  EXPECT_EQ(tabs.paragraphs[0].format.tabs, stops);

  rtf::Document text = ReadFixture("unicode.rtf");
  // Covers Latin, Greek, Cyrillic, Czech and East Asian letters. The last character lies outside
  // the 16-bit range, so it is two units in the document and one four-byte sequence in UTF-8.
  EXPECT_EQ(rtf::PlainTextUtf8(text),
            "Caf\u00E9 \u20AC5 \u2014 \u201Cquoted\u201D\r\n"
            "\u0391\u03B8\u03B7\u03BD\u03B1 \u041C\u043E\u0441\u043A\u0432\u0430 P\u0159\u00EDbram\r\n"
            "\u6771\u4EAC \U0001F600");
}

// LibreOffice's text of RTF our writer wrote (committed beside it) is the
// text our reader reads from it, and reading and writing gives the same bytes.
TEST(RtfOracle, LibreOfficeReadsTheTextWeWrite) {
  for (int i = 1; i <= 4; ++i) {
    std::string base = std::string(VELMORA_FIXTURES_DIR) + "/rtf/ours" + std::to_string(i);
    std::string ours = testsupport::ReadFileBytes(base + ".rtf");
    rtf::Document d = rtf::ReadRtf(ours);
    // Holds only for files in our writer's current form. A deliberate change to its output means
    // making the ours files again, and their .lo.txt files with them.
    EXPECT_EQ(rtf::WriteRtf(d), ours) << i;
    // It ends lines inside a paragraph with LF, paragraphs with CR LF, drops
    // control characters and empty paragraphs at the end.
    auto plain = [](std::string t) {
      // Takes off a UTF-8 byte order mark if the text starts with one. Both sides then go through
      // the same reduction, so "a\r\nb" and "a\nb" both become "a\nb".
      if (t.rfind("\xEF\xBB\xBF", 0) == 0) t.erase(0, 3);
      std::string out;
      for (char c : t)
        if (c != '\r' && c != '\x01') out += c;
      while (!out.empty() && out.back() == '\n') out.pop_back();
      return out;
    };
    std::string theirs = plain(testsupport::ReadFileBytes(base + ".lo.txt"));
    std::string text = plain(rtf::PlainTextUtf8(d));
    EXPECT_EQ(text, theirs) << i;
  }
}

// unrtf's text output: the lines after its banner, in Latin-1, with tabs as
// spaces; compared word by word.
std::vector<std::string> Words(const std::string& s) {
  // Any stretch of spaces, tabs and line ends counts as one separator, so "a \t b\n" gives a and
  // b. The last word is added after the loop, as the text may end without a separator.
  std::vector<std::string> words;
  std::string w;
  for (char c : s) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      if (!w.empty()) words.push_back(w);
      w.clear();
    } else {
      w += c;
    }
  }
  if (!w.empty()) words.push_back(w);
  return words;
}

TEST(RtfOracle, UnrtfReadsTheTextWeWrite) {
  if (std::system("unrtf --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "unrtf is not installed (scripts/deps.sh)";
  testsupport::TempDir dir;
  // The fixed seed gives the same twenty documents on each run; pick(n) returns 0 to n - 1.
  std::mt19937 rng(7);
  auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
  // All of these fit in Latin-1, which is what unrtf writes. Braces, backslash and accented
  // letters are the ones our writer has to escape.
  const char16_t* const kWords[] = {u"Anna", u"caf\u00E9", u"{brace}", u"back\\slash", u"na\u00EFve",
                                    u"\u00FCber", u"50%", u"r\u00F4le", u"table-7", u"\u00A3"};
  const char* const kFonts[] = {"Arial", "Times New Roman", "Courier New"};
  for (int doc_no = 0; doc_no < 20; ++doc_no) {
    rtf::Document d;
    int paragraphs = 1 + pick(4);
    for (int p = 0; p < paragraphs; ++p) {
      rtf::Paragraph para;
      para.format.alignment = static_cast<rtf::Alignment>(pick(4));
      para.format.left_indent = pick(3) * 360;
      int runs = 1 + pick(4);
      for (int r = 0; r < runs; ++r) {
        rtf::Run run;
        run.format.font_name = kFonts[pick(3)];
        run.format.bold = pick(2);
        run.format.italic = pick(2);
        run.format.size = 16 + 2 * pick(10);
        if (pick(2)) run.format.color = pick(0xFFFFFF);
        run.text = kWords[pick(10)];
        // Ending each run in a space or tab keeps neighbouring words apart, so the word lists do
        // not depend on where the runs split.
        run.text += pick(3) == 0 ? u"\t" : u" ";
        para.runs.push_back(run);
      }
      d.paragraphs.push_back(para);
    }
    d.Normalize();
    std::string path = dir.file("doc" + std::to_string(doc_no) + ".rtf");
    testsupport::WriteFileBytes(path, rtf::WriteRtf(d));
    std::string out;
    FILE* pipe = popen(("unrtf --text '" + path + "' 2>/dev/null").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
    pclose(pipe);
    // The document's text starts on the line after the row of dashes that closes the banner.
    // Without that row there is nothing to compare, so the test stops and shows the output.
    size_t banner = out.find("-----------------\n");
    ASSERT_NE(banner, std::string::npos) << out;
    out = out.substr(out.find('\n', banner) + 1);
    // The ANSI form is used because its bytes for these words equal unrtf's Latin-1; in UTF-8
    // every accented word would differ. A failure prints the RTF that caused it.
    EXPECT_EQ(Words(out), Words(rtf::PlainTextAnsi(d))) << rtf::WriteRtf(d);
  }
}

// LibreOffice's reading of what we write from right-to-left and East Asian
// runs and a font named in \u characters: the fonts, sizes and styles of its
// text attributes (flat document XML) for each kind of text.
TEST(RtfOracle, LibreOfficeShowsRightToLeftAndEastAsianRunsAsWeRead) {
  if (std::system("soffice --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "LibreOffice is not installed";
  const char* source =
      "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}{\\f1\\fnil\\fcharset128 MS Mincho;}"
      "{\\f2\\fnil\\fcharset177 David;}{\\f3\\fmodern\\fcharset128 \\u65325?\\u65331? "
      "\\u12468?\\u12471?\\u12483?\\u12463?;}}\\fs22 "
      "{\\rtlch\\af2\\afs32\\ai \\ltrch\\loch\\f0\\hich\\af0\\dbch\\af1\\afs28\\ab "
      "\\u26481?\\u20140? abc \\u1513?\\u1500?\\u1493?\\u1501?}{\\f3 x}\\par}";
  testsupport::TempDir dir;
  // The source goes through our reader and writer first, so LibreOffice judges what we write and
  // not the source itself.
  testsupport::WriteFileBytes(dir.file("ours.rtf"), rtf::WriteRtf(rtf::ReadRtf(source)));
  // HOME points into the temporary directory, so the run uses a profile of its own and not the
  // user's. The cd makes ours.fodt land there too.
  const std::string convert = "cd '" + dir.path() + "' && HOME='" + dir.path() +
                              "' soffice --headless --convert-to fodt ours.rtf > /dev/null 2>&1";
  ASSERT_EQ(std::system(convert.c_str()), 0);
  const std::string fodt = testsupport::ReadFileBytes(dir.file("ours.fodt"));
  // The attributes of the automatic text style a span of `text` uses.
  auto attributes = [&](const std::string& text) {
    // Matches only a span holding exactly this text, spaces included. Its style name is then found
    // by searching backwards from the text.
    size_t at = fodt.find(">" + text + "</text:span>");
    if (at == std::string::npos) return std::string("(no span)");
    size_t name = fodt.rfind("text:style-name=\"", at);
    // 17 is the length of text:style-name=" and so skips to the name, which runs to the next
    // quote.
    std::string style = fodt.substr(name + 17, fodt.find('"', name + 17) - name - 17);
    size_t def = fodt.find("<style:style style:name=\"" + style + "\"");
    return fodt.substr(def, fodt.find("</style:style>", def) - def);
  };
  // The values for MS Mincho and David have no closing quote, so a longer font name that starts
  // the same way also matches.
  const struct {
    const char* text;
    std::vector<std::string> has;
  } cases[] = {
      {"\u6771\u4EAC", {"style:font-size-asian=\"14pt\"", "style:font-weight-asian=\"bold\"",
                        "style:font-name-asian=\"MS Mincho"}},
      {" abc ", {"style:font-name=\"Arial\"", "fo:font-size=\"11pt\""}},
      {"\u05E9\u05DC\u05D5\u05DD", {"style:font-size-complex=\"16pt\"", "style:font-style-complex=\"italic\"",
                                    "style:font-name-complex=\"David"}},
      {"x", {"style:font-name=\"\uFF2D\uFF33 \u30B4\u30B7\u30C3\u30AF\""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string found = attributes(c.text);
    // Each attribute is checked by itself, and a miss prints the whole style that was found, or
    // "(no span)".
    for (const std::string& attribute : c.has) EXPECT_NE(found.find(attribute), std::string::npos) << found;
  }
}

}  // namespace
