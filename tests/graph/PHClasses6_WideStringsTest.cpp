/*
 * Checks TMWWideStringList, a list of UTF-16 strings with an object pointer beside each, and the
 * operations its abstract base TMWWideStrings builds on a few primitives. Tests fill a list, act
 * on it, and compare copies taken through its getters with plain vectors. They cover the text
 * form, items and objects, capacity, settings, streams and files, with bad indexes and failing
 * streams among them. The last part runs the base over a minimal subclass to show that the shared
 * operations need nothing from the real list.
 */
#include "graph/PHClasses6_WideStrings.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "graph/PHClasses6.h"
#include "platform/vcl/SysUtils.h"
#include "platform/win32/WinString.h"

namespace pixhaul {
namespace {

using win::Integer;
using win::TObject;
using win::WideString;
using Items = std::vector<WideString>;

// Uses GetCount and Get alone, so it serves any subclass of the base, and a failed comparison
// prints whole lists.
Items ItemsOf(const TMWWideStrings& list) {
    Items items;
    for (Integer i = 0; i < list.GetCount(); ++i)
        items.push_back(list.Get(i));
    return items;
}

std::vector<TObject*> ObjectsOf(const TMWWideStrings& list) {
    std::vector<TObject*> objects;
    for (Integer i = 0; i < list.GetCount(); ++i)
        objects.push_back(list.GetObject(i));
    return objects;
}

// Appends without clearing; tests use this to plant an old item that a later load must remove.
void Fill(TMWWideStrings& list, std::initializer_list<const char16_t*> items) {
    for (const char16_t* item : items)
        list.Add(item);
}

// Takes the whole stream whatever its position. The explicit length keeps the zero bytes that
// UTF-16 text is full of.
std::string BytesOf(win::TMemoryStream& s) {
    return std::string(static_cast<const char*>(s.Memory()), static_cast<std::size_t>(s.Size()));
}

// Rewinds after writing, since a read would otherwise start at the end. The pointer returned is
// the caller's own stream.
win::TMemoryStream* StreamOf(win::TMemoryStream& s, const std::string& bytes) {
    s.WriteBuffer(bytes.data(), static_cast<Integer>(bytes.size()));
    s.set_Position(0);
    return &s;
}

// A string longer than the short-string buffer, so that a bad move shows.
WideString Long(int n) {
    return u"item number " + win::AnsiToWide(std::to_string(n)) + u" of a long list";
}

// An object that counts how many of its kind are alive.
class TCounted : public TObject {
public:
    explicit TCounted(int& live) : live_(live) { ++live_; }
    ~TCounted() override { --live_; }

private:
    // A reference to a counter in the test, which therefore has to outlive the object.
    int& live_;
};

// ---------------------------------------------------------------------------
// Text form
// ---------------------------------------------------------------------------

TEST(TMWWideStringListTest, SetTextStrEndsALineAtCrLfLoneCrOrLoneLf) {
    struct Case {
        const char* what;
        WideString text;
        Items items;
    };
    // A break ends a line and does not open a new one, so a trailing CR LF adds no empty item. In
    // "a\n\rb" the LF ends "a", the CR ends an empty line and "b" is left: three items. Texts
    // holding U+0000 need an explicit length, as a plain literal would stop there. U+010A shares
    // its low byte with LF, so a scan by bytes would split it.
    const std::vector<Case> cases = {
        {"CR LF after each", u"a\r\nb\r\n", {u"a", u"b"}},
        {"empty line between", u"a\r\n\r\nb", {u"a", u"", u"b"}},
        {"lone CR, lone LF", u"a\rb\nc", {u"a", u"b", u"c"}},
        {"LF CR is two breaks", u"a\n\rb", {u"a", u"", u"b"}},
        {"CR LF alone", u"\r\n", {u""}},
        {"CR CR", u"\r\r", {u"", u""}},
        {"empty text", u"", {}},
        {"no break at the end", u"a\r\nb", {u"a", u"b"}},
        {"U+0000 ends the text", WideString(u"a\r\nb\0c\r\nd", 10), {u"a", u"b"}},
        {"U+0000 first", WideString(u"\0a", 2), {}},
        {"units with a break's low byte", u"\u010A\u010D\u0D0A\u0A0D", {u"\u010A\u010D\u0D0A\u0A0D"}},
        {"blanks are kept", u" a \r\n\t", {u" a ", u"\t"}},
        {"surrogate pairs", u"😀\r\n日本", {u"😀", u"日本"}},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.what);
        TMWWideStringList list;
        // Gone afterwards in all cases, even for the empty text: the call replaces, it does not
        // append.
        Fill(list, {u"old"});
        list.SetTextStr(tc.text);
        EXPECT_EQ(ItemsOf(list), tc.items);
    }
}

TEST(TMWWideStringListTest, GetTextStrPutsCrLfAfterEveryItem) {
    TMWWideStringList list;
    EXPECT_EQ(list.GetTextStr(), u"");
    Fill(list, {u"a", u"", u"Bücher 😀"});
    EXPECT_EQ(list.GetTextStr(), u"a\r\n\r\nBücher 😀\r\n");

    TMWWideStringList copy;
    // The round trip holds because the last item gets a break too: a single empty item becomes CR
    // LF and reads back as one empty item. An item that itself contains a CR or LF would come back
    // split.
    copy.SetTextStr(list.GetTextStr());
    EXPECT_EQ(ItemsOf(copy), ItemsOf(list));
}

// ---------------------------------------------------------------------------
// Items and objects
// ---------------------------------------------------------------------------

TEST(TMWWideStringListTest, IndexOfIgnoresCaseAndGivesTheFirstMatch) {
    TMWWideStringList list;
    // "abc" and "ABC" both match, so the answer 0 shows that the search runs from the front.
    // "Gerät" shows that case is ignored beyond ASCII, and "ab" and "abcd" that whole items are
    // compared.
    Fill(list, {u"abc", u"", u"ABC", u"Gerät"});
    EXPECT_EQ(list.IndexOf(u"ABC"), 0);
    EXPECT_EQ(list.IndexOf(u"aBc"), 0);
    EXPECT_EQ(list.IndexOf(u""), 1);
    EXPECT_EQ(list.IndexOf(u"GERÄT"), 3);
    EXPECT_EQ(list.IndexOf(u"abcd"), -1);
    EXPECT_EQ(list.IndexOf(u"ab"), -1);
    // An empty list has no empty item: -1, not 0.
    EXPECT_EQ(TMWWideStringList().IndexOf(u""), -1);
}

// A list that compares with case.
class TCaseSensitiveList : public TMWWideStringList {
public:
    // Zero means equal, which is what IndexOf looks for; here the UTF-16 units must match exactly.
    Integer CompareStrings(const WideString& S1, const WideString& S2) const override {
        return S1.compare(S2);
    }
};

TEST(TMWWideStringListTest, IndexOfComparesThroughCompareStrings) {
    TCaseSensitiveList list;
    Fill(list, {u"abc", u"ABC"});
    // With the list's own comparison this would be 0, so 1 proves that the override is called.
    EXPECT_EQ(list.IndexOf(u"ABC"), 1);
    EXPECT_EQ(list.IndexOf(u"Abc"), -1);
}

TEST(TMWWideStringListTest, KeepsDuplicatesInInsertionOrder) {
    TMWWideStringList list;
    // Add returns the index of the new item, also for a string already present.
    EXPECT_EQ(list.Add(u"a"), 0);
    EXPECT_EQ(list.Add(u"b"), 1);
    EXPECT_EQ(list.Add(u"a"), 2);
    EXPECT_EQ(ItemsOf(list), (Items{u"a", u"b", u"a"}));
}

TEST(TMWWideStringListTest, InsertAcceptsIndexesFromZeroToCount) {
    int live = 0;
    // On the stack, which works because the list does not delete its objects.
    TCounted object(live);
    struct Case {
        Integer index;
        Items items;  // after inserting "x" into a, b
    };
    // Index 2 equals the count and appends; 3 and -1 leave the list as it was.
    const Case cases[] = {
        {0, {u"x", u"a", u"b"}}, {1, {u"a", u"x", u"b"}}, {2, {u"a", u"b", u"x"}},
        {3, {u"a", u"b"}},       {-1, {u"a", u"b"}},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.index);
        TMWWideStringList withObject;
        Fill(withObject, {u"a", u"b"});
        withObject.InsertObject(tc.index, u"x", &object);
        EXPECT_EQ(ItemsOf(withObject), tc.items);
        // This is -1 when the insert was ignored, so the loop then expects a null object beside
        // every item.
        const Integer at = withObject.IndexOf(u"x");
        for (Integer i = 0; i < withObject.GetCount(); ++i)
            EXPECT_EQ(withObject.GetObject(i), i == at ? &object : nullptr);

        // Insert without an object has to follow the same index rule.
        TMWWideStringList plain;
        Fill(plain, {u"a", u"b"});
        plain.Insert(tc.index, u"x");
        EXPECT_EQ(ItemsOf(plain), tc.items);
    }
}

TEST(TMWWideStringListTest, IndexesOutsideTheListAreIgnored) {
    int live = 0;
    TCounted first(live);
    TCounted other(live);
    TMWWideStringList list;
    list.AddObject(u"a", &first);
    list.Add(u"b");

    // 2 is the count here: good for an insert, but one past the last item for reading, writing and
    // deleting.
    for (Integer bad : {-1, 2, 100}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(list.Get(bad), u"");
        EXPECT_EQ(list.GetObject(bad), nullptr);
        list.Put(bad, u"x");
        list.PutObject(bad, &other);
        list.Delete(bad);
        EXPECT_EQ(ItemsOf(list), (Items{u"a", u"b"}));
        EXPECT_EQ(ObjectsOf(list), (std::vector<TObject*>{&first, nullptr}));
    }
    // Still the capacity from the first Add, so the ignored calls allocated nothing.
    EXPECT_EQ(list.GetCapacity(), 4);
}

TEST(TMWWideStringListTest, PutReplacesTheStringAndKeepsTheObject) {
    int live = 0;
    TCounted object(live);
    TMWWideStringList list;
    list.Add(u"a");
    list.AddObject(u"b", &object);
    // String and object are set apart from each other: this leaves the object in place, and the
    // PutObject below leaves "a" in place.
    list.Put(1, u"B");
    list.PutObject(0, &object);
    EXPECT_EQ(ItemsOf(list), (Items{u"a", u"B"}));
    EXPECT_EQ(ObjectsOf(list), (std::vector<TObject*>{&object, &object}));
}

TEST(TMWWideStringListTest, InsertsAndDeletesAnywhereKeepEveryItemAndObject) {
    // The list against a plain model, through a fixed pseudo-random sequence
    // of inserts and deletes at the front, the middle and the end.
    std::vector<TCounted*> pool;
    // Eight objects serve up to hundreds of items, so the same pointer recurs and objects must
    // follow positions, not identities.
    int live = 0;
    for (int i = 0; i < 8; ++i)
        pool.push_back(new TCounted(live));
    TMWWideStringList list;
    Items model;
    std::vector<TObject*> objects;
    uint32_t seed = 12345;
    // A linear congruential generator with a fixed seed, so a failing step number can be
    // reproduced. The unsigned product wraps by definition, and the shift drops the low bits,
    // which repeat after short periods.
    auto next = [&seed](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    for (int step = 0; step < 600; ++step) {
        const auto count = static_cast<uint32_t>(model.size());
        // An empty list must insert. Otherwise about two steps in three insert, so the list gains
        // roughly one item every three steps, near 200 by the end.
        if (count == 0 || next(3) != 0) {
            // Count + 1 possible places, the end included; the delete below has only count.
            const auto at = static_cast<Integer>(next(count + 1));
            TObject* object = pool[next(8)];
            list.InsertObject(at, Long(step), object);
            model.insert(model.begin() + at, Long(step));
            objects.insert(objects.begin() + at, object);
        } else {
            const auto at = static_cast<Integer>(next(count));
            list.Delete(at);
            model.erase(model.begin() + at);
            objects.erase(objects.begin() + at);
        }
        // Checked after every step, so the first wrong move is reported rather than its later
        // effects.
        ASSERT_EQ(ItemsOf(list), model) << "step " << step;
        ASSERT_EQ(ObjectsOf(list), objects) << "step " << step;
    }
    EXPECT_GE(list.GetCapacity(), list.GetCount());
    // The list still holds these pointers, which is fine as its destructor does not follow them.
    for (TCounted* object : pool)
        delete object;
}

TEST(TMWWideStringListTest, NeverFreesItsObjects) {
    int live = 0;
    std::vector<TCounted*> objects;
    for (int i = 0; i < 4; ++i)
        objects.push_back(new TCounted(live));
    {
        TMWWideStringList list;
        for (TCounted* object : objects)
            list.AddObject(u"x", object);
        // Each way an object can leave the list is taken once: delete, overwrite, clear, new text
        // and, at the end of the block, the destructor.
        list.Delete(0);
        list.PutObject(0, nullptr);
        list.Put(1, u"y");
        list.Clear();
        for (TCounted* object : objects)
            list.AddObject(u"x", object);
        list.SetTextStr(u"a");
        for (TCounted* object : objects)
            list.AddObject(u"x", object);
    }
    // Any object freed by the list would lower this count, before the test deletes them itself.
    EXPECT_EQ(live, 4);
    for (TCounted* object : objects)
        delete object;
}

TEST(TMWWideStringListTest, AddStringsAppendsEveryItemWithItsObject) {
    int live = 0;
    TCounted one(live);
    TCounted two(live);
    win::TStringList ansi;
    // Narrow strings are converted on the way in, and the object comes along.
    ansi.AddObject("Bücher", &one);
    ansi.Add("日本");

    TMWWideStringList list;
    list.Add(u"first");
    list.AddStrings(ansi);
    EXPECT_EQ(ItemsOf(list), (Items{u"first", u"Bücher", u"日本"}));
    EXPECT_EQ(ObjectsOf(list), (std::vector<TObject*>{nullptr, &one, nullptr}));

    TMWWideStringList other;
    other.AddObject(u"x", &two);
    list.AddStrings(other);
    // The count has to be fixed before the first item is added; a loop that read it anew each time
    // would never end.
    list.AddStrings(list);  // a list appending itself doubles
    EXPECT_EQ(ItemsOf(list), (Items{u"first", u"Bücher", u"日本", u"x", u"first", u"Bücher", u"日本", u"x"}));
    EXPECT_EQ(ObjectsOf(list),
              (std::vector<TObject*>{nullptr, &one, nullptr, &two, nullptr, &one, nullptr, &two}));
}

// ---------------------------------------------------------------------------
// Capacity
// ---------------------------------------------------------------------------

TEST(TMWWideStringListTest, CapacityGrowsByTheRule) {
    // Growth is by 4 up to a capacity of 8, by 16 up to 64, and by a quarter beyond. So 0, 4, 8
    // and 12 are followed by 28, 44, 60 and 76, then 76 + 19 = 95 and 95 + 23 = 118, the quarter
    // rounded down. Adding 96 items is just enough to see the last step.
    TMWWideStringList list;
    EXPECT_EQ(list.GetCapacity(), 0);
    std::vector<Integer> capacities;
    for (int i = 0; i < 96; ++i) {
        const Integer before = list.GetCapacity();
        list.Add(Long(i));
        if (list.GetCapacity() != before) capacities.push_back(list.GetCapacity());
        if (i == 12) {
            EXPECT_EQ(list.GetCapacity(), 28) << "13 items";
        }
    }
    EXPECT_EQ(capacities, (std::vector<Integer>{4, 8, 12, 28, 44, 60, 76, 95, 118}));
    // Strings past the short-string buffer must survive all these moves.
    EXPECT_EQ(list.Get(95), Long(95));
}

TEST(TMWWideStringListTest, DeleteKeepsTheCapacityAndClearFreesIt) {
    TMWWideStringList list;
    Fill(list, {u"a", u"b", u"c", u"d", u"e"});
    ASSERT_EQ(list.GetCapacity(), 8);
    // Deleting down to nothing keeps the room for 8.
    while (list.GetCount() > 0)
        list.Delete(0);
    EXPECT_EQ(list.GetCapacity(), 8);
    list.Clear();  // an empty list: nothing to do
    EXPECT_EQ(list.GetCapacity(), 8);

    // One item is enough to make Clear release the storage; the empty list above kept it.
    Fill(list, {u"a"});
    list.Clear();
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(list.GetCapacity(), 0);
    EXPECT_EQ(list.Add(u"again"), 0);
    EXPECT_EQ(list.GetCapacity(), 4);
}

TEST(TMWWideStringListTest, SetCapacityNeverDropsBelowTheCount) {
    TMWWideStringList list;
    Fill(list, {u"a", u"b", u"c"});
    list.SetCapacity(100);
    EXPECT_EQ(list.GetCapacity(), 100);
    list.SetCapacity(1);
    // A request under the count is raised to the count, 3 here, and so is a negative one.
    EXPECT_EQ(list.GetCapacity(), 3);
    list.SetCapacity(-5);
    EXPECT_EQ(list.GetCapacity(), 3);
    EXPECT_EQ(ItemsOf(list), (Items{u"a", u"b", u"c"}));
    list.Add(u"d");  // grows from 3 by 4
    EXPECT_EQ(list.GetCapacity(), 7);

    TMWWideStringList empty;
    empty.SetCapacity(10);
    EXPECT_EQ(empty.GetCapacity(), 10);
    empty.SetCapacity(0);
    // With no items the lower bound is 0, so the storage can be given up without Clear.
    EXPECT_EQ(empty.GetCapacity(), 0);
}

// ---------------------------------------------------------------------------
// Settings
// ---------------------------------------------------------------------------

TEST(TMWWideStringListTest, ReadingASettingNeverGivenSetsItsDefault) {
    TMWWideStringList list;
    // Read before the getters below, because each of them marks its setting as defined.
    EXPECT_EQ(list.Defined().Bits, 0);
    EXPECT_EQ(list.GetLineBreak(), u"\r\n");
    EXPECT_EQ(list.GetQuoteChar(), u'"');
    EXPECT_FALSE(list.GetStrictDelimiter());
    EXPECT_EQ(list.Defined().Bits, 0x1A);  // sdQuoteChar, sdLineBreak, sdStrictDelimiter
}

TEST(TMWWideStringListTest, SettingAValueDefinesItEvenWhenItEqualsTheStoredOne) {
    TMWWideStringList list;
    // Zero is what an untouched list already stores. If the setter skipped an equal value, the
    // setting would stay undefined and the getter would answer with the default quote.
    list.SetQuoteChar(0);
    EXPECT_TRUE(list.Defined().Contains(TMWStringsDefinedItem::sdQuoteChar));
    EXPECT_EQ(list.GetQuoteChar(), 0);
    list.SetStrictDelimiter(false);
    // Quote character and strict delimiter make 0x12; the line break set further down adds 0x08,
    // giving 0x1A.
    EXPECT_EQ(list.Defined().Bits, 0x12);
    // An empty break is a value like any other, so CR LF must not come back.
    list.SetLineBreak(u"");
    EXPECT_EQ(list.GetLineBreak(), u"");

    list.SetLineBreak(u"\n");
    list.SetQuoteChar(u'\'');
    list.SetStrictDelimiter(true);
    EXPECT_EQ(list.GetLineBreak(), u"\n");
    EXPECT_EQ(list.GetQuoteChar(), u'\'');
    EXPECT_TRUE(list.GetStrictDelimiter());
    EXPECT_EQ(list.Defined().Bits, 0x1A);

    Fill(list, {u"a", u"b"});
    EXPECT_EQ(list.GetTextStr(), u"a\r\nb\r\n");  // the text form keeps CR LF
}

// ---------------------------------------------------------------------------
// Streams and files
// ---------------------------------------------------------------------------

TEST(TMWWideStringListTest, SaveToStreamWritesUtf16LittleEndianWithoutAMark) {
    win::TMemoryStream empty;
    TMWWideStringList list;
    list.SaveToStream(empty);
    EXPECT_EQ(empty.Size(), 0);

    Fill(list, {u"x", u"\u00FF\u20AC", u"😀"});
    win::TMemoryStream s;
    s.WriteBuffer("AB", 2);
    list.SaveToStream(s);  // at the position
    // Each unit goes out low byte first: U+20AC as AC 20, the emoji as its two surrogates D83D and
    // DE00. The length is spelled out because the literal holds zero bytes: 2 for "AB", then 6, 8
    // and 8 for the three items with their breaks.
    EXPECT_EQ(BytesOf(s), std::string("AB"
                                      "x\0\r\0\n\0"
                                      "\xFF\0\xAC\x20\r\0\n\0"
                                      "\x3D\xD8\x00\xDE\r\0\n\0",
                                      2 + 6 + 8 + 8));
}

TEST(TMWWideStringListTest, LoadFromStreamReadsCodeUnitsFromThePositionToTheEnd) {
    struct Case {
        const char* what;
        std::string bytes;
        Integer position;
        Items items;
    };
    // Nine bytes are four units and a leftover byte, which is dropped; a single byte is no unit at
    // all and gives an empty list. Byte order marks are neither removed nor obeyed: FE FF is read
    // low byte first and becomes the character U+FFFE.
    const std::vector<Case> cases = {
        {"odd last byte", std::string("x\0\r\0\n\0y\0!", 9), 0, {u"x", u"y"}},
        {"from the position", std::string("q\0\n\0x\0", 6), 4, {u"x"}},
        {"a mark is text",
         std::string("\xFF\xFE"
                     "a\0",
                     4),
         0,
         {u"\uFEFFa"}},
        {"big-endian mark too",
         std::string("\xFE\xFF"
                     "a\0",
                     4),
         0,
         {u"\uFFFEa"}},
        {"one byte", std::string("a", 1), 0, {}},
        {"position at the end", std::string("a\0", 2), 2, {}},
        {"surrogate pair", std::string("\x3D\xD8\x00\xDE", 4), 0, {u"😀"}},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.what);
        win::TMemoryStream s;
        // StreamOf rewinds to 0, so the case's position has to be set afterwards.
        StreamOf(s, tc.bytes)->set_Position(tc.position);
        TMWWideStringList list;
        Fill(list, {u"old"});
        list.LoadFromStream(s);
        EXPECT_EQ(ItemsOf(list), tc.items);
    }

    TMWWideStringList many;
    // With their breaks these items take 327,780 bytes, so joins between blocks are read too.
    for (int i = 0; i < 5000; ++i)
        many.Add(Long(i));  // more than one block
    win::TMemoryStream s;
    many.SaveToStream(s);
    s.set_Position(0);
    TMWWideStringList back;
    back.LoadFromStream(s);
    EXPECT_EQ(ItemsOf(back), ItemsOf(many));
}

// A stream that claims data it cannot deliver and refuses every write.
class TBrokenStream : public win::TStream {
public:
    Integer Read(void*, Integer) override { return 0; }
    Integer Write(const void*, Integer) override { return 0; }
    // A seek to the end reports 10, so the stream looks as if it had ten bytes to read while Read
    // delivers none.
    win::Int64 Seek(win::Int64 Offset, win::TSeekOrigin Origin) override {
        return Origin == win::TSeekOrigin::soEnd ? 10 + Offset : Offset;
    }
    void SetSize(win::Int64) override {}
};

TEST(TMWWideStringListTest, StreamFailuresRaiseAndLeaveTheListAsItWas) {
    TBrokenStream broken;
    TMWWideStringList list;
    Fill(list, {u"kept"});
    // All the data must be read before the old items are dropped, or "kept" would be lost here.
    EXPECT_THROW(list.LoadFromStream(broken), win::EReadError);
    EXPECT_EQ(ItemsOf(list), (Items{u"kept"}));
    EXPECT_THROW(list.SaveToStream(broken), win::EWriteError);
    EXPECT_EQ(ItemsOf(list), (Items{u"kept"}));
}

class TMWWideStringListFileTest : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X in place, so the buffer must be writable and holds the real
        // name afterwards.
        std::string pattern = testing::TempDir() + "vcl-strings-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Binary mode, so no byte is translated; a file that cannot be opened gives an empty string.
    static std::string Contents(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::string dir_;
};

TEST_F(TMWWideStringListFileTest, SavesAndLoadsFilesByWideNames) {
    std::filesystem::create_directory(dir_ + "/Geräte");
    const std::string native = dir_ + "/Geräte/Liste 日本.txt";
    // The temporary is closed at the end of the statement. Its 100 bytes exceed the 36 saved
    // later, so a save that did not truncate would leave a tail of z.
    std::ofstream(native, std::ios::binary) << std::string(100, 'z');  // longer than what is saved
    // The same file as the native path, but wide and with backslashes, which the file calls have
    // to map.
    const WideString name = win::AnsiToWide(dir_) + u"\\Geräte\\Liste 日本.txt";

    TMWWideStringList list;
    Fill(list, {u"Kamera", u"Mikrofon"});
    list.SaveToFile(name);
    // 6 + 2 and 8 + 2 units with the breaks, 18 in all, make 36 bytes.
    EXPECT_EQ(Contents(native),
              std::string("K\0a\0m\0e\0r\0a\0\r\0\n\0M\0i\0k\0r\0o\0f\0o\0n\0\r\0\n\0", 36));

    TMWWideStringList back;
    back.LoadFromFile(name);
    EXPECT_EQ(ItemsOf(back), (Items{u"Kamera", u"Mikrofon"}));
}

TEST_F(TMWWideStringListFileTest, FileFailuresRaiseAndLeaveTheListAsItWas) {
    TMWWideStringList list;
    Fill(list, {u"kept"});
    const WideString missing = win::AnsiToWide(dir_) + u"/fehlt.txt";
    // A try block rather than EXPECT_THROW, because the message is checked too; ADD_FAILURE covers
    // a load that raises nothing.
    try {
        list.LoadFromFile(missing);
        ADD_FAILURE() << "loaded";
    } catch (const win::EFOpenError& e) {
        EXPECT_EQ(e.Message(), u"Cannot open file \"" + missing + u"\". No such file or directory");
    }
    EXPECT_EQ(ItemsOf(list), (Items{u"kept"}));
    // The directory does not exist, so the file cannot be created.
    EXPECT_THROW(list.SaveToFile(win::AnsiToWide(dir_) + u"/nowhere/x.txt"), win::EFCreateError);
}

// ---------------------------------------------------------------------------
// The abstract base
// ---------------------------------------------------------------------------

// The primitives alone, over plain vectors.
class TPlainStrings : public TMWWideStrings {
public:
    // Unlike TMWWideStringList, a bad index throws here through at().
    WideString Get(Integer Index) const override { return strings_.at(static_cast<std::size_t>(Index)); }
    Integer GetCount() const override { return static_cast<Integer>(strings_.size()); }
    TObject* GetObject(Integer Index) const override { return objects_.at(static_cast<std::size_t>(Index)); }
    void PutObject(Integer Index, TObject* AObject) override {
        objects_.at(static_cast<std::size_t>(Index)) = AObject;
    }
    void Clear() override {
        strings_.clear();
        objects_.clear();
    }
    void Delete(Integer Index) override {
        strings_.erase(strings_.begin() + Index);
        objects_.erase(objects_.begin() + Index);
    }
    void Insert(Integer Index, const WideString& S) override {
        // Both vectors change together, here and in Delete and Clear, so an index means the same
        // item in each; a new string starts with a null object.
        strings_.insert(strings_.begin() + Index, S);
        objects_.insert(objects_.begin() + Index, nullptr);
    }

private:
    Items strings_;
    std::vector<TObject*> objects_;
};

TEST(TMWWideStringsTest, EveryOperationWorksThroughThePrimitives) {
    int live = 0;
    TCounted object(live);
    TPlainStrings list;
    // None of Add, AddObject, InsertObject, Put, IndexOf or the text and stream calls is
    // overridden in TPlainStrings, so the base's own versions run here.
    list.SetTextStr(u"b\r\nc");
    EXPECT_EQ(list.Add(u"d"), 2);
    EXPECT_EQ(list.AddObject(u"e", &object), 3);
    list.InsertObject(0, u"a", &object);
    list.Put(4, u"E");  // through Delete and InsertObject, keeping the object
    EXPECT_EQ(ItemsOf(list), (Items{u"a", u"b", u"c", u"d", u"E"}));
    EXPECT_EQ(ObjectsOf(list), (std::vector<TObject*>{&object, nullptr, nullptr, nullptr, &object}));
    EXPECT_EQ(list.IndexOf(u"C"), 2);
    // The base has no storage of its own: its capacity is the count, and setting it changes
    // nothing.
    EXPECT_EQ(list.GetCapacity(), 5);
    list.SetCapacity(100);
    EXPECT_EQ(list.GetCapacity(), 5);
    EXPECT_EQ(list.GetTextStr(), u"a\r\nb\r\nc\r\nd\r\nE\r\n");

    win::TMemoryStream s;
    list.SaveToStream(s);
    s.set_Position(0);
    TMWWideStringList back;
    // Written by the base and read by the real list, so both have to agree on the byte form.
    back.LoadFromStream(s);
    EXPECT_EQ(ItemsOf(back), ItemsOf(list));
}

}  // namespace
}  // namespace pixhaul
