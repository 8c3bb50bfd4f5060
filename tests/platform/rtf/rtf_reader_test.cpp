// The RTF reader against small hand-written texts: what each construct reads
// as, and the damaged inputs it refuses.
#include <gtest/gtest.h>

#include "platform/rtf/reader.h"
#include "platform/rtf/writer.h"

namespace {

using rtf::Alignment;
using rtf::Document;
using rtf::ReadRtf;
using rtf::TabStop;

// Damaged input makes ReadRtf throw ERtfError, so a bad row in a table ends the whole test with an
// exception instead of showing up as one mismatch.
std::string Text(std::string_view rtf) { return rtf::PlainTextUtf8(ReadRtf(rtf)); }

// Both members are zero-terminated, so a row cannot hold RTF with a zero byte in it. A test that
// needs one builds a std::string instead, as the picture test does.
struct TextCase {
  const char* rtf;
  const char* text;  // UTF-8
};

// The expected texts pin down what counts as a line end. A \par closes a paragraph, and the final
// one adds nothing: one \par after "one" gives "one", two give "one\r\n". \line, \page, \sect and
// \row read as a line end too, \cell reads as a tab, and hidden text is kept.
TEST(RtfReader, ConstructsReadAsTheEditorCountsThem) {
  const TextCase cases[] = {
      {R"({\rtf1 Hello\par World})", "Hello\r\nWorld"},
      {R"({\rtf1 one\par})", "one"},
      {R"({\rtf1 one\par\par})", "one\r\n"},
      {R"({\rtf1 a\tab b\line c})", "a\tb\r\nc"},
      {"{\\rtf1 a\tb}", "a\tb"},
      {"{\\rtf1 a\r\nb\\\r\nc}", "ab\r\nc"},
      {R"({\rtf1 \{x\}\\})", "{x}\\"},
      {R"({\rtf1 \emdash\endash\bullet\lquote\rquote\ldblquote\rdblquote\~\enspace\emspace})",
       "\u2014\u2013\u2022\u2018\u2019\u201C\u201D\u00A0\u2002\u2003"},
      {R"({\rtf1 a\-b\_c})", "a\u00ADb\u2011c"},
      {R"({\rtf1\ansi\ansicpg1252 caf\'e9 \'80})", "caf\u00E9 \u20AC"},
      {R"({\rtf1\uc1\u8364?x})", "\u20ACx"},
      {R"({\rtf1\uc2\u8364xx y})", "\u20AC y"},
      {R"({\rtf1\uc1\u8364\'80y})", "\u20ACy"},
      {R"({\rtf1{\uc2 \u20013??}z})", "\u4E2Dz"},
      {R"({\rtf1\u-3913?})", "\uF0B7"},
      {R"({\rtf1\u-10179?\u-8704?})", "\U0001F600"},
      {R"({\rtf1 {\*\unknown skipped {nested}}kept})", "kept"},
      {R"({\rtf1 a{\*\x\bin3 }}}}b})", "ab"},
      {R"({\rtf1 {\field{\*\fldinst HYPERLINK "http://x"}{\fldrslt link}} after})", "link after"},
      {R"({\rtf1 {\pntext\f1\'b7\tab}{\*\pn\pnlvlblt{\pntxtb\'b7}}item})", "item"},
      {R"({\rtf1 {\listtext\'95\tab}item})", "item"},
      {R"({\rtf1 a\page b\sect c})", "a\r\nb\r\nc"},
      {R"({\rtf1\trowd\cellx100 a\cell b\cell\row c})", "a\tb\t\r\nc"},
      {R"({\rtf1 {\v hidden} shown})", "hidden shown"},
      {R"({\rtf1{\info{\title T}}{\stylesheet{\s0 Normal;}}body})", "body"},
      {R"({\rtf1 text} trailing bytes ignored)", "text"},
      {"  {\\rtf1 x}", "x"},
      // The code pages of the font character sets.
      {R"({\rtf1\ansi{\fonttbl{\f0\fcharset161 Arial;}}\f0 \'e1\'e2})", "\u03B1\u03B2"},
      {R"({\rtf1\ansi{\fonttbl{\f0\fcharset204 Arial;}}\f0 \'c0\'e6})", "\u0410\u0436"},
      {R"({\rtf1\ansi{\fonttbl{\f0\fcharset238 Arial;}}\f0 \'9a})", "\u0161"},
      {R"({\rtf1\ansi{\fonttbl{\f0\fcharset162 Arial;}}\f0 \'fe})", "\u015F"},
      {R"({\rtf1\ansi{\fonttbl{\f0\fcharset186 Arial;}}\f0 \'e0})", "\u0105"},
      {R"({\rtf1\ansi{\fonttbl{\f0\fcharset77 Geneva;}}\f0 \'8e})", "\u00E9"},
      {R"({\rtf1\ansi{\fonttbl{\f0\fcharset255 Terminal;}}\f0 \'82})", "\u00E9"},
      {R"({\rtf1\ansi{\fonttbl{\f0\fcharset2 Symbol;}}\f0 a\'b7})", "\uF061\uF0B7"},
      {R"({\rtf1\ansi{\fonttbl{\f0\fcharset128 MS Mincho;}}\f0 \'82\'a0\'82\'a2})", "\u3042\u3044"},
      {R"({\rtf1\ansi\ansicpg1251{\fonttbl{\f0\fcharset1 Arial;}}\f0 \'c0})", "\u0410"},
      {R"({\rtf1\ansi\deff1{\fonttbl{\f0\fcharset0 Arial;}{\f1\fcharset161 Arial Greek;}}\'e1})", "\u03B1"},
  };
  for (const TextCase& c : cases) EXPECT_EQ(Text(c.rtf), c.text) << c.rtf;
}

// Every format change starts a new run, so the runs are checked by index in text order. Inserting
// text into the sample shifts all the indices after it.
TEST(RtfReader, CharacterFormatsFollowTheTablesAndTheGroups) {
  Document d = ReadRtf(
      R"({\rtf1\ansi\deff0{\fonttbl{\f0\fswiss\fprq2\fcharset0 Arial;}{\f1\froman\fcharset161 Times New Roman;}})"
      R"({\colortbl ;\red255\green0\blue0;\red0\green128\blue255;})"
      R"(plain {\b\i\ul\strike\fs32 styled}{\f1\cf2 blue}\cf1\protect red\plain\up6 up\dn4 down\super sup{\v hid})"
      R"(\ulnone\ul0 x})");
  ASSERT_EQ(d.paragraphs.size(), 1u);
  const auto& runs = d.paragraphs[0].runs;
  ASSERT_GE(runs.size(), 7u);
  EXPECT_EQ(runs[0].text, u"plain ");
  EXPECT_EQ(runs[0].format.font_name, "Arial");
  EXPECT_EQ(runs[0].format.family, rtf::FontFamily::Swiss);
  EXPECT_EQ(runs[0].format.pitch, 2);
  // No \fs comes before this run, so 24 is the reader's default. Sizes are in half-points, which
  // makes it 12 points.
  EXPECT_EQ(runs[0].format.size, 24);
  // The run has no \cf. The color table begins with an empty entry before its first semicolon, so
  // \cf1 is red and \cf2 is the blue one.
  EXPECT_EQ(runs[0].format.color, rtf::kAutoColor);
  EXPECT_EQ(runs[1].text, u"styled");
  EXPECT_TRUE(runs[1].format.bold && runs[1].format.italic && runs[1].format.underline && runs[1].format.strike);
  EXPECT_EQ(runs[1].format.size, 32);
  EXPECT_EQ(runs[2].text, u"blue");
  EXPECT_EQ(runs[2].format.font_name, "Times New Roman");
  EXPECT_EQ(runs[2].format.charset, 161);
  // \cf2 is red 0, green 128, blue 255. With blue in the high byte that is 255 * 65536 + 128 * 256
  // + 0 = 0xFF8000.
  EXPECT_EQ(runs[2].format.color, 0xFF8000);  // 0x00BBGGRR
  EXPECT_FALSE(runs[2].format.bold);          // the group ended
  EXPECT_EQ(runs[3].text, u"red");
  EXPECT_EQ(runs[3].format.color, 0x0000FF);
  EXPECT_TRUE(runs[3].format.protect);
  EXPECT_EQ(runs[4].text, u"up");
  EXPECT_EQ(runs[4].format.offset, 6);
  EXPECT_FALSE(runs[4].format.protect);  // \plain
  EXPECT_EQ(runs[5].text, u"down");
  EXPECT_EQ(runs[5].format.offset, -4);
  EXPECT_EQ(runs[6].format.script, rtf::CharFormat::Super);
  EXPECT_TRUE(runs[7].format.hidden);
  EXPECT_FALSE(runs.back().format.underline);
}

// Paragraph properties stay in force from one \par to the next until \pard clears them, so each
// paragraph of the sample that needs a fresh start begins with \pard.
TEST(RtfReader, ParagraphFormatsTabsAndBullets) {
  Document d = ReadRtf(
      R"({\rtf1\pard\qc\li720\ri360\fi-360\sb120\sa240\sl360\slmult1\tx1440\tqr\tldot\tx5000\tqc\tx6000\tqdec\tx7000\tb8000 first\par )"
      R"(second\par )"
      R"(\pard{\pntext\f1\'b7\tab}{\*\pn\pnlvlblt\pnf1\pnindent0{\pntxtb\'b7}}\fi-200\li200 bullet\par)"
      R"(\pard\sl-300\slmult0\qr exactly\par)"
      R"(\pard\ls1\ilvl0\qj listed\par)"
      R"(\pard\qc\par})");
  // The sixth paragraph is the empty one closed by the last \par. The closing brace right after it
  // must not add a seventh.
  ASSERT_EQ(d.paragraphs.size(), 6u);
  const rtf::ParaFormat& p = d.paragraphs[0].format;
  EXPECT_EQ(p.alignment, Alignment::Center);
  EXPECT_EQ(p.left_indent, 720);
  EXPECT_EQ(p.right_indent, 360);
  EXPECT_EQ(p.first_indent, -360);
  EXPECT_EQ(p.space_before, 120);
  EXPECT_EQ(p.space_after, 240);
  // With \slmult1 the number counts in 240ths of a line, so 360 is one and a half lines.
  EXPECT_EQ(p.line_spacing, 360);
  EXPECT_TRUE(p.line_multiple);
  // An alignment or leader word applies to the next \tx only. \tqr and \tldot shape the stop at
  // 5000, and the one at 6000 has no leader again. \tb makes a bar stop by itself, without a \tx.
  std::vector<TabStop> tabs = {{TabStop::Left, TabStop::None, 1440},
                               {TabStop::Right, TabStop::Dots, 5000},
                               {TabStop::Center, TabStop::None, 6000},
                               {TabStop::Decimal, TabStop::None, 7000},
                               {TabStop::Bar, TabStop::None, 8000}};
  EXPECT_EQ(p.tabs, tabs);
  EXPECT_FALSE(p.bullet);
  EXPECT_EQ(d.paragraphs[1].format, p);  // without \pard the properties go on
  // The bullet comes from the \pn group. The \pntext group, which holds the bullet character for
  // readers that know no lists, must not end up in the paragraph's text.
  EXPECT_TRUE(d.paragraphs[2].format.bullet);
  EXPECT_EQ(d.paragraphs[2].format.first_indent, -200);
  EXPECT_EQ(d.paragraphs[2].format.tabs.size(), 0u);
  // The sign is kept because it carries meaning: a negative \sl is an exact line height, not a
  // minimum.
  EXPECT_EQ(d.paragraphs[3].format.line_spacing, -300);
  EXPECT_EQ(d.paragraphs[3].format.alignment, Alignment::Right);
  EXPECT_FALSE(d.paragraphs[3].format.bullet);  // \pard ends the list
  // \ls1 is enough to make a list item, although the sample has no list table for it to refer to.
  EXPECT_TRUE(d.paragraphs[4].format.bullet);
  EXPECT_EQ(d.paragraphs[4].format.alignment, Alignment::Justify);
  // A paragraph without text has no runs at all, so its alignment can only be kept in the
  // paragraph format.
  EXPECT_TRUE(d.paragraphs[5].runs.empty());
  EXPECT_EQ(d.paragraphs[5].format.alignment, Alignment::Center);
}

// Two ways of reporting are covered: TryReadRtf returns false and fills in a reason, while ReadRtf
// throws ERtfError.
TEST(RtfReader, DamagedInputIsReportedNotGuessed) {
  const char* cases[] = {
      "",
      "plain text",
      "{\\rtf",          // ends inside the group
      "{\\rtf1 a",
      "{\\rtf1 {\\b a}",
      "{\\rtf1 \\'zz}",
      "{\\rtf1 \\'4",
      "{\\rtf1 \\",
      "{\\rtf1 \\u}",
      "{\\rtf1 \\u99999 x}",
      "{\\rtf1 \\u-40000 x}",
      "{\\rtf1 \\bin}",
      "{\\rtf1 \\bin-5 x}",
      "{\\rtf1 {\\pict\\bin99999 ab}}",
      "{\\rtf1 \\fs12345678901}",
      "{\\rtf1 \\abcdefghijklmnopqrstuvwxyzabcdefghi}",
  };
  for (const char* c : cases) {
    // Both are new in each pass, so a reason left over from an earlier row cannot satisfy the
    // check for this one.
    Document d;
    std::string why;
    EXPECT_FALSE(rtf::TryReadRtf(c, d, &why)) << c;
    EXPECT_FALSE(why.empty()) << c;
  }
  // The braces are balanced, which leaves the depth as the only thing wrong with this text. Five
  // groups past the limit keep the test independent of whether the outer group counts.
  std::string deep = "{\\rtf1 ";
  for (int i = 0; i < rtf::kMaxGroupDepth + 5; ++i) deep += "{";
  deep += "x";
  for (int i = 0; i < rtf::kMaxGroupDepth + 5; ++i) deep += "}";
  deep += "}";
  EXPECT_THROW(ReadRtf(deep), ERtfError);
  // Deep but within the limit reads.
  std::string fine = "{\\rtf1 ";
  // With the outer group this is 201 levels, so lowering kMaxGroupDepth to 200 or less would break
  // this part.
  for (int i = 0; i < 200; ++i) fine += "{\\b ";
  fine += "x";
  for (int i = 0; i < 200; ++i) fine += "}";
  fine += "}";
  EXPECT_EQ(Text(fine), "x");
}

// An object as the platform's editor stores it: class, data and the picture
// that shows it.
const char kObjectRtf[] =
    "{\\rtf1\\ansi{\\fonttbl{\\f0\\fswiss Arial;}}\\f0 before "
    "{\\object\\objemb{\\*\\objclass Paint.Picture}\\objw2000\\objh1000{\\*\\objdata 0105000002000000 "
    "0d0000005061696e742e50696374757265\r\n00000000}"
    "{\\result{\\pict\\wmetafile8\\picw3528\\pich1764\\picwgoal2000\\pichgoal1000 0100090000}}}"
    " after\\par}";

// An object travels as raw source text beside the few values parsed from it. The writer must put
// that text back unchanged, since the object's data means something only to the program that made
// it.
TEST(RtfReader, AnObjectIsOneCharacterKeptByteForByte) {
  Document d = ReadRtf(kObjectRtf);
  ASSERT_EQ(d.paragraphs.size(), 1u);
  // Paragraph::Text marks the object with U+FFFC, so it takes up one position. PlainTextUtf8
  // leaves the mark out, which is why the last check of this test has two blanks in a row.
  EXPECT_EQ(d.paragraphs[0].Text(), u"before \uFFFC after");
  const rtf::Run* obj = nullptr;
  for (const rtf::Run& r : d.paragraphs[0].runs)
    if (r.object) obj = &r;
  ASSERT_NE(obj, nullptr);
  EXPECT_EQ(obj->object->class_name, "Paint.Picture");
  EXPECT_EQ(obj->object->width, 2000);
  ASSERT_TRUE(obj->object->result);
  EXPECT_EQ(obj->object->result->kind, rtf::Picture::Wmf);
  // The ten hex digits become five bytes. The length is given because the data holds zero bytes,
  // at which a plain literal would end.
  EXPECT_EQ(obj->object->result->data, std::string("\x01\x00\x09\x00\x00", 5));
  EXPECT_EQ(obj->object->result->ShownWidth(), 2000);
  // Cuts the group out of the sample, from its opening brace up to the text " after". The line
  // break inside the hex data is part of it and has to survive as well.
  std::string group = std::string(kObjectRtf).substr(std::string(kObjectRtf).find("{\\object"));
  group = group.substr(0, group.find(" after"));
  EXPECT_EQ(obj->object->source, group);
  // Written and read again, as often as it likes: the group stays as it was.
  std::string once = rtf::WriteRtf(d);
  EXPECT_NE(once.find(group), std::string::npos);
  std::string twice = rtf::WriteRtf(ReadRtf(once));
  // From the first writing on, the text is a fixed point: reading and writing it again changes no
  // byte.
  EXPECT_EQ(twice, once);
  EXPECT_EQ(rtf::PlainTextUtf8(d), "before  after");
}

TEST(RtfReader, PicturesKeepTheirBytesAndSizes) {
  // \bin4 is followed by one blank that only ends the control word, then by exactly four raw
  // bytes: 0x89, P, N and zero. The zero is appended on its own because a literal would be cut off
  // there.
  std::string bin = "{\\rtf1 {\\pict\\pngblip\\picw2\\pich3\\picwgoal30\\pichgoal45\\bin4 \x89PN";
  bin += '\0';
  bin += "}x}";
  Document d = ReadRtf(bin);
  ASSERT_EQ(d.paragraphs.size(), 1u);
  // The picture is a run of its own, and the x after its group is the second.
  ASSERT_EQ(d.paragraphs[0].runs.size(), 2u);
  const rtf::Picture& p = *d.paragraphs[0].runs[0].picture;
  EXPECT_EQ(p.kind, rtf::Picture::Png);
  EXPECT_EQ(p.data, std::string("\x89PN\0", 4));
  // The goal size, already in twips, wins over the two by three pixels of \picw and \pich.
  EXPECT_EQ(p.ShownWidth(), 30);
  EXPECT_EQ(p.ShownHeight(), 45);

  // The hex data is broken up on purpose: blanks, and a line break between the two digits of one
  // byte. The \shppict group is read although it is marked with \*.
  Document hex = ReadRtf("{\\rtf1 {\\*\\shppict{\\pict\\jpegblip\\picw4\\pich4\\picscalex50 ff d8 f\r\nf e}}"
                         "{\\nonshppict{\\pict\\wmetafile8 0102}}}");
  ASSERT_EQ(hex.paragraphs.size(), 1u);
  ASSERT_EQ(hex.paragraphs[0].runs.size(), 1u);  // the alternative picture is not shown twice
  const rtf::Picture& j = *hex.paragraphs[0].runs[0].picture;
  EXPECT_EQ(j.kind, rtf::Picture::Jpeg);
  // The digits are ff d8 ff and a single e. The line break does not split the third byte.
  EXPECT_EQ(j.data, "\xff\xd8\xff");  // an odd last digit is dropped
  // Without a goal size the pixels count 15 twips each, 1440 to the inch at 96 pixels: 4 * 15 =
  // 60, and half of that at \picscalex50 is 30.
  EXPECT_EQ(j.ShownWidth(), 4 * 15 / 2);
}

// Reading stops at the first \par, so a caller can pass just the start of a long text. ReadRtf
// would refuse the same piece for its open group.
TEST(RtfReader, FirstParagraphNeedsOnlyTheBeginning) {
  std::string full = "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 Dear \\b guest\\b0,\\par second\\par}";
  EXPECT_EQ(rtf::RtfFirstParagraph(full), "Dear guest,");
  // The text is cut after "sec", in the middle of the second paragraph and with the outer group
  // still open.
  EXPECT_EQ(rtf::RtfFirstParagraph(full.substr(0, full.find("second") + 3)), "Dear guest,");
  // The end of the input closes the paragraph as well when no \par has come.
  EXPECT_EQ(rtf::RtfFirstParagraph("{\\rtf1 only"), "only");
  // Being cut short is forgiven, but text that does not begin as RTF is still an error.
  EXPECT_THROW(rtf::RtfFirstParagraph("Dear guest"), ERtfError);
  // RtfToText gives single-byte text: the accented letter is the byte 0xE9, and the Greek alpha
  // comes out as one question mark.
  EXPECT_EQ(rtf::RtfToText("{\\rtf1 caf\\'e9\\par \\u945?}"), "caf\xe9\r\n?");
  // White space before the opening brace is allowed, but a beginning shorter than "{\rtf" is not
  // enough to decide on.
  EXPECT_TRUE(rtf::LooksLikeRtf(" \r\n{\\rtf1"));
  EXPECT_FALSE(rtf::LooksLikeRtf("{\\rt"));
}

}  // namespace

namespace {

// Returns the first run in reading order that contains the text, or null. The pointer leads into
// d, so d must be a named document that outlives it and not a temporary.
const rtf::Run* RunWith(const Document& d, std::u16string_view text) {
  for (const rtf::Paragraph& p : d.paragraphs)
    for (const rtf::Run& r : p.runs)
      if (r.text.find(text) != std::u16string::npos) return &r;
  return nullptr;
}

// Writing what was read and reading it again, as often as a document is saved.
Document Resaved(Document d, int times) {
  // Zero times returns the document as it was passed in, which lets a test check the first reading
  // and the saved ones in the same loop.
  for (int i = 0; i < times; ++i) d = ReadRtf(rtf::WriteRtf(d));
  return d;
}

}  // namespace

TEST(RtfReader, FontNamesGivenAsUnicodeCharactersSurviveEverySave) {
  // "ＭＳ ゴシック" as \u, with a blank between as a byte, and one name of
  // bytes in the font's code page (Shift-JIS "ＭＳ 明朝").
  const char* rtf =
      "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fmodern\\fcharset128 "
      "\\u65325?\\u65331? \\u12468?\\u12471?\\u12483?\\u12463?;}"
      "{\\f1\\fnil\\fcharset128 \\'82\\'6c\\'82\\'72 \\'96\\'be\\'92\\'a9;}"
      "{\\f2\\fnil\\fcharset0 \\uc2\\u20013?? Font;}}"
      "\\f0 a\\f1 b\\f2 c\\par}";
  Document d = ReadRtf(rtf);
  // 0 checks the reader alone and 1 the writer with it. 3 catches damage that builds up, such as a
  // name encoded once more with every save.
  for (int saves : {0, 1, 3}) {
    SCOPED_TRACE(saves);
    Document again = Resaved(d, saves);
    // The letters occur once each in the text, so each finds the run of its own font. This has to
    // be an ASSERT because the lines below use the pointers unchecked.
    ASSERT_TRUE(RunWith(again, u"a") && RunWith(again, u"b") && RunWith(again, u"c"));
    EXPECT_EQ(RunWith(again, u"a")->format.font_name, "\uFF2D\uFF33 \u30B4\u30B7\u30C3\u30AF");
    EXPECT_EQ(RunWith(again, u"b")->format.font_name, "\uFF2D\uFF33 \u660E\u671D");
    EXPECT_EQ(RunWith(again, u"c")->format.font_name, "\u4E2D Font");
  }
}

// Right-to-left and East Asian text takes the associated font, size and
// style (\af, \afs, \ab, \ai) given for its kind: after \rtlch for
// right-to-left text, after \dbch for double-byte text. Western text beside
// it keeps the regular ones.
TEST(RtfReader, AssociatedPropertiesGovernRightToLeftAndEastAsianText) {
  // The first group sets up three kinds of text at once: David at 32 in italics for right-to-left,
  // MS Mincho at 28 in bold for double-byte, and Arial with the \fs22 from outside for the rest.
  // It ends in left-to-right mode, so its Hebrew letters must find their properties by what they
  // are.
  const char* rtf =
      "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}{\\f1\\fnil\\fcharset128 MS Mincho;}"
      "{\\f2\\fnil\\fcharset177 David;}}\\fs22 "
      "{\\rtlch\\af2\\afs32\\ai \\ltrch\\loch\\f0\\hich\\af0\\dbch\\af1\\afs28\\ab "
      "\\u26481?\\u20140? abc \\u1513?\\u1500?\\u1493?\\u1501?}"
      "{\\rtlch\\af2\\afs30 \\'f9\\'ec\\'e5\\'ed}\\par}";
  Document d = ReadRtf(rtf);
  struct Expect {
    std::u16string_view text;
    const char* font;
    int size;
    bool bold, italic;
  };
  const Expect cases[] = {
      {u"\u6771\u4EAC", "MS Mincho", 28, true, false},
      {u"abc", "Arial", 22, false, false},
      {u"\u05E9\u05DC\u05D5\u05DD", "David", 32, false, true},
      // After \rtlch all the text is right-to-left, in David's code page.
      {u"\u05E9\u05DC\u05D5\u05DD", "David", 30, false, false},
  };
  // The same expectations hold for the first reading and after two saves, so the writer has to
  // keep the associated properties apart as well.
  for (Document doc : {d, Resaved(d, 2)}) {
    std::vector<const rtf::Run*> runs;
    for (const rtf::Run& r : doc.paragraphs.at(0).runs) runs.push_back(&r);
    for (size_t i = 0; i < std::size(cases); ++i) {
      const Expect& c = cases[i];
      SCOPED_TRACE(i);
      const rtf::Run* r = nullptr;
      int seen = 0;
      // The last two rows look for the same word, so the fourth must take its second occurrence.
      // The counter moves only on runs that contain the text, because && does not evaluate its
      // right side otherwise.
      for (const rtf::Run* candidate : runs)
        if (candidate->text.find(c.text) != std::u16string::npos && seen++ == (i == 3 ? 1 : 0)) r = candidate;
      ASSERT_NE(r, nullptr);
      EXPECT_EQ(r->format.font_name, c.font);
      EXPECT_EQ(r->format.size, c.size);
      EXPECT_EQ(r->format.bold, c.bold);
      EXPECT_EQ(r->format.italic, c.italic);
    }
  }
}

// A font of the ANSI character set is Windows-1252 whatever the document's
// code page; a font without a set, and text without a font, follow the
// document's.
TEST(RtfReader, AnAnsiFontReadsWindows1252UnderAnotherDocumentCodePage) {
  // The byte E9 is é in Windows-1252 and й in Windows-1251, so the result shows which page was
  // used. The last row is the exception: under \mac, a font of set 0 still reads 8E as Mac Roman.
  const TextCase cases[] = {
      {"{\\rtf1\\ansi\\ansicpg1251{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}}\\f0 caf\\'e9\\par}", "caf\u00E9"},
      {"{\\rtf1\\ansi\\ansicpg1251{\\fonttbl{\\f0\\fswiss\\fcharset204 Arial;}}\\f0 caf\\'e9\\par}", "caf\u0439"},
      {"{\\rtf1\\ansi\\ansicpg1251{\\fonttbl{\\f0\\fswiss Arial;}}\\f0 caf\\'e9\\par}", "caf\u0439"},
      {"{\\rtf1\\ansi\\ansicpg1251 caf\\'e9\\par}", "caf\u0439"},
      {"{\\rtf1\\ansi\\ansicpg1251{\\fonttbl{\\f0\\fswiss\\fcharset0 \\'c0rial;}}\\f0 x\\par}", "x"},
      {"{\\rtf1\\mac{\\fonttbl{\\f0\\fswiss\\fcharset0 Geneva;}}\\f0 caf\\'8e\\par}", "caf\u00E9"},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.rtf);
    EXPECT_EQ(Text(c.rtf), c.text);
  }
  // Row 4 puts the byte C0 into the font name itself. The name has to follow the font's character
  // set as well, giving À and not the Cyrillic А, so this row must keep its place in the table.
  Document named = ReadRtf(cases[4].rtf);
  EXPECT_EQ(named.paragraphs.at(0).runs.at(0).format.font_name, "\u00C0rial");
}
