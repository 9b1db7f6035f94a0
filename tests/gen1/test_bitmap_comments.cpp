// Comment nodes: handed to the host's comment callback when it has one,
// else written as comment escapes; the text block is released either way.
#include "test_core_helpers.h"

namespace {

using namespace g1;
using qvxtest::WmfCheck;
using qvxtest::WmfRecord;

PICOBJECT *Comment(const std::string &block, WORD length)
{
    PICOBJECT *n = PicNewObject(PIC_COMMENT);
    if (!block.empty()) {
        n->hData = GlobalAlloc(GHND, static_cast<DWORD>(block.size()));
        std::memcpy(GlobalLock(n->hData), block.data(), block.size());
        GlobalUnlock(n->hData);
    }
    n->penColor = 0xABCD0000u | length;  // only the low word is the length
    return n;
}

class CommentTest : public WriterTest {};

// Escape records: MFCOMMENT, the byte count, the text padded to a word.
TEST_F(CommentTest, EscapeWithoutCallback)
{
    struct Case {
        const char *what;
        std::string block;
        WORD length;
        uint32_t words;
        std::string bytes;  // the text with its pad
    } cases[] = {
        {"odd length: the block's next byte pads", "helloX", 5, 8, "helloX"},
        {"odd length filling its block: 0 pads", "hello", 5, 8, std::string("hello\0", 6)},
        {"even length", "four", 4, 7, "four"},
        {"empty", "", 0, 5, ""},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        WmfCheck c = WriteAndCheck(Comment(k.block, k.length));
        auto recs = PictureRecords(c);
        ASSERT_EQ(recs.size(), 1u);
        const WmfRecord &r = recs[0];
        EXPECT_EQ(r.function, qvxtest::kWmfEscape);
        EXPECT_EQ(r.size, k.words);
        EXPECT_EQ(r.Word(0), 15);
        EXPECT_EQ(r.Word(1), k.length);
        EXPECT_EQ(std::string(r.params.begin() + 4, r.params.end()), k.bytes);
    }
}

struct CommentLog {
    std::vector<std::string> texts;
    std::vector<short> lengths, extras;
};
CommentLog *commentLog = nullptr;

short TakeComment(char **lplpText, short *lpnLength, short *lpnExtra)
{
    commentLog->lengths.push_back(*lpnLength);
    commentLog->extras.push_back(*lpnExtra);
    commentLog->texts.emplace_back(*lplpText, static_cast<size_t>(*lpnLength));
    return 7;  // not used
}

// With a callback the host gets the text and nothing is written, whatever
// the option bits say.
TEST_F(CommentTest, CallbackTakesTheText)
{
    CommentLog log;
    commentLog = &log;
    FILTEROPTION opt = qvxtest::MakeOption();
    opt.cbComment = TakeComment;
    opt.dwOption = 0x100000;
    std::string path = Out();
    ASSERT_EQ(WriteList(path, Chain({Comment("hello", 5), Comment("ab", 2)}), Page(), &opt), 0);
    commentLog = nullptr;
    EXPECT_TRUE(qvxtest::WmfIsValid(path));
    EXPECT_EQ(log.texts, (std::vector<std::string>{"hello", "ab"}));
    EXPECT_EQ(log.lengths, (std::vector<short>{5, 2}));
    EXPECT_EQ(log.extras, (std::vector<short>{0, 0}));
    WmfCheck c = qvxtest::CheckWmfFile(path);
    EXPECT_EQ(c.Count(qvxtest::kWmfEscape), 0u);
    EXPECT_TRUE(PictureRecords(c).empty());
}

// A length beyond the text block, or text missing, fails with 64; a write
// that fails gives 13; the block is released in every case.
TEST_F(CommentTest, Failures)
{
    std::string path = Out();
    EXPECT_EQ(WriteList(path, Comment("abc", 9), Page(), nullptr), 64);
    EXPECT_EQ(WriteList(path, Comment("", 3), Page(), nullptr), 64);
    const long opening = 302;  // up to and including SetROP2
    for (long cut = opening; cut < opening + 16; cut++) {
        SCOPED_TRACE(cut);
        QvxHookFailWritesAfter(cut);
        EXPECT_EQ(WriteList(path, Comment("hello", 5), Page(), nullptr), 13);
        QvxHookFailWritesAfter(-1);
    }
}

}  // namespace
