// The facts the main screen reads from every kind of list item.

#include "catalogue/content_item.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using Json = nlohmann::ordered_json;
using namespace content;

namespace {

VodItem movie(Json j) { return VodItem::fromJson(j); }

// One row of the accessor table: an item and what each accessor must return for it. The QString
// fields are filled from plain literals, which are read as UTF-8, so accents and symbols can stand
// in the table directly.
struct Case {
    const char *name;
    ContentItem item;
    QString contentName, id, type, description, icon, cover;
};

} // namespace

TEST(ContentItemTest, AccessorsReadEveryForm)
{
    const Channel channel = Channel::fromJson(Json{{"stream_id", 7}, {"name", "Canal 7"}, {"stream_icon", "http://l/7.png"}});
    // The group is present but empty, which differs from a missing one: this channel's description
    // is empty, while the channel above, without the key, gets "Canal ao vivo". The year of a
    // movie follows the same rule: missing gives "Filme", empty gives an empty description.
    const Channel grouped = Channel::fromJson(Json{{"id", "c1"}, {"name", "C"}, {"group", ""}});
    const SeriesItem series = SeriesItem::fromJson(Json{{"series_id", 9}, {"name", "Série X"}, {"year", "2020"}});
    const SeriesItem bare = SeriesItem::fromJson(Json{{"series_id", "s"}, {"name", "S"}});
    // Only the stream id is set, so the name and the description come from the defaults, and the
    // whole URL serves as the id.
    Episode episode;
    episode.streamId = QStringLiteral("http://srv/series/u/p/1.mp4");
    const ContentRecord favourite =
        createGenericContent(QStringLiteral("501"), QStringLiteral("Filme"), QStringLiteral("2020"), QString(),
                             QStringLiteral("movie"), true);
    const ContentRecord untyped =
        createGenericContent(QStringLiteral("1"), QStringLiteral("N"), QStringLiteral("D"), QString(), QString(), false);

    // The last row sets contentType and type to different values on purpose: the content type is
    // read from the first ("series"), the icon still from the second ("movie"). The plain record
    // before it has neither, and gives "unknown" with the general icon.
    const std::vector<Case> cases = {
        {"channel", channel, "Canal 7", "7", "live", "Canal ao vivo", "live_tv", "http://l/7.png"},
        {"channel with empty group", grouped, "C", "c1", "live", "", "live_tv", ""},
        {"movie, all parts", movie({{"stream_id", 1}, {"name", "M"}, {"year", "2020"}, {"rating", 7.5}, {"duration", 120}}),
         "M", "1", "movie", "2020 • ⭐ 7.5 • 120min", "movie", ""},
        {"movie, none", movie({{"stream_id", 2}, {"name", "M"}}), "M", "2", "movie", "Filme", "movie", ""},
        {"movie, empty year", movie({{"stream_id", 3}, {"name", "M"}, {"year", ""}}), "M", "3", "movie", "", "movie", ""},
        {"series", series, "Série X", "9", "series", "2020", "tv", ""},
        {"series, none", bare, "S", "s", "series", "Série", "tv", ""},
        {"episode", episode, "Desconhecido", "http://srv/series/u/p/1.mp4", "series", "Clique para reproduzir",
         "play_arrow", ""},
        {"favourite record", favourite, "Filme", "501", "movie", "2020", "movie", ""},
        {"record, empty type", untyped, "N", "1", "", "D", "play_arrow", ""},
        {"plain record", ContentItem(Json{{"streamId", "44"}}), "Desconhecido", "44", "unknown", "Conteúdo especial",
         "play_arrow", ""},
        {"special record reads contentType", ContentItem(Json{{"id", "5"}, {"isSpecial", true}, {"contentType", "series"}, {"type", "movie"}}),
         "Desconhecido", "5", "series", "Conteúdo especial", "movie", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(getContentName(c.item), c.contentName);
        EXPECT_EQ(getContentId(c.item), c.id);
        EXPECT_EQ(getContentType(c.item), c.type);
        EXPECT_EQ(getContentDescription(c.item), c.description);
        EXPECT_EQ(getContentIcon(c.item), c.icon);
        EXPECT_EQ(getContentCover(c.item), c.cover);
    }
}

TEST(ContentItemTest, ARecordWithoutIdGetsAStableHashId)
{
    const ContentItem special = Json{{"isSpecial", true}, {"streamId", "44"}, {"name", "x"}};
    const QString id = getContentId(special);
    bool numeric = false;
    id.toULongLong(&numeric);
    EXPECT_TRUE(numeric) << id.toStdString(); // a special record never falls back to streamId
    // The record is built afresh with equal fields, so the id has to come from the content and not
    // from the object. A list loaded again would otherwise lose track of its items.
    EXPECT_EQ(getContentId(ContentItem(Json{{"isSpecial", true}, {"streamId", "44"}, {"name", "x"}})), id);
}

TEST(ContentItemTest, GenericContentHoldsTheTenKeysInOrder)
{
    const ContentRecord r = createGenericContent(QStringLiteral("1"), QStringLiteral("n"), QStringLiteral("d"),
                                                 QStringLiteral("c"), QStringLiteral("movie"), false);
    // The comparison is on the dumped text, so the order of the keys counts as well as their
    // values. The two literals join into one string.
    EXPECT_EQ(r.dump(), R"({"id":"1","name":"n","description":"d","cover":"c","type":"movie","isFavorite":false,)"
                        R"("isSpecial":true,"isEpisode":false,"seriesId":null,"episodeInfo":null})");
}

TEST(ContentItemTest, SearchKeysNeverMatchAcrossNameAndDescription)
{
    // The second movie has no year, so its description is the default "Filme"; that is why "2020"
    // finds only the first row. Both names hold an "a" once lower-cased.
    const ContentList list = *ContentList::from(std::vector<VodItem>{
        movie({{"stream_id", 1}, {"name", "Ação"}, {"year", "2020"}}),
        movie({{"stream_id", 2}, {"name", "Drama"}}),
    });
    EXPECT_EQ(list.filter(QStringLiteral("ação")), std::vector<int>{0});
    EXPECT_EQ(list.filter(QStringLiteral("ção2")), std::vector<int>{}); // name end + description start
    EXPECT_EQ(list.filter(QStringLiteral("2020")), std::vector<int>{0});
    EXPECT_EQ(list.filter(QStringLiteral("a")), (std::vector<int>{0, 1}));
}

namespace {

struct Fields {
    QString name, description;
};

// Builds a list whose row numbers follow the order of the fields given. The id is the number of
// records before the new one is added, so the first item gets "0".
ContentList listOf(const std::vector<Fields> &fields)
{
    std::vector<ContentRecord> records;
    for (const Fields &f : fields)
        records.push_back(createGenericContent(QString::number(records.size()), f.name, f.description, QString(),
                                               kMovie, false));
    return *ContentList::from(std::move(records));
}

// What a search means: the items whose lower-cased name or description
// contains the query, in order.
class Reference {
public:
    // Copies the lower-cased texts, read through the same accessors the other tests check, so the
    // answers don't depend on the search keys the list keeps for itself.
    explicit Reference(const ContentList &list)
    {
        for (const ContentItem &item : list.items)
            m_fields.push_back({getContentName(item).toLower(), getContentDescription(item).toLower()});
    }
    // Only the fields were lower-cased, so the query must arrive in lower case. Name and
    // description are tested apart: with "Lobo" and "Mar", "lobomar" matches neither. An empty
    // query is contained in every text, the empty one included, and returns all rows.
    std::vector<int> operator()(const QString &query) const
    {
        std::vector<int> rows;
        for (size_t i = 0; i < m_fields.size(); ++i) {
            if (m_fields[i].name.contains(query) || m_fields[i].description.contains(query))
                rows.push_back(int(i));
        }
        return rows;
    }

private:
    std::vector<Fields> m_fields;
};

// Types the queries one after another as the main screen does: each one from
// the rows of the one before.
class Typing {
public:
    // Starts as if the empty query had been typed, with every row matching. The list is held by
    // reference and must outlive this object.
    explicit Typing(const ContentList &list) : m_list(list), m_rows(list.filter(QString())) {}

    const std::vector<int> &type(const QString &next)
    {
        // The rows passed in must belong to the query passed with them, so m_query changes only
        // after the call. Set earlier, it would present the old rows as matches of the new query.
        // The reference returned shows the next result after another call.
        m_rows = m_list.filterAfter(next, m_query, m_rows);
        m_query = next;
        return m_rows;
    }

private:
    const ContentList &m_list;
    QString m_query;
    std::vector<int> m_rows;
};

} // namespace

TEST(ContentItemTest, SearchScanAndNarrowingAgreeWithTheReference)
{
    // Built from a QChar because a plain literal would end at this character. No field contains
    // it, so a query holding it must find nothing, even where one field ends and the next begins.
    const QString nul(QChar(0));
    struct Step {
        QString query;
        std::vector<int> rows;
    };
    struct Case {
        const char *what;
        std::vector<Fields> items;
        std::vector<Step> steps; // typed in order
    };
    // The rows are worked out by hand. The order of the steps matters, since the typed search
    // starts from the rows of the step before. In the second case "aç" leaves rows 0 and 1, yet
    // the following "ç" must bring back row 2, "Canção", which narrowing the old rows would miss.
    // Later "ba" is followed by "aba", which contains it without starting with it.
    const std::vector<Case> cases = {
        {"typing extends the query",
         {{"Ação Final", "2020 • ⭐ 7.5"}, {"Coração", "Drama"}, {"Acaso", ""}, {"Paixão", "AÇÃO"}, {"Lobo", "Mar"}},
         {{"a", {0, 1, 2, 3, 4}}, {"aç", {0, 1, 3}}, {"açã", {0, 1, 3}}, {"ação", {0, 1, 3}}, {"ação f", {0}},
          {"ação fx", {}}}},
        {"shortening, replacing, and a query holding the previous one past its start",
         {{"Ação", ""}, {"Coração", ""}, {"Canção", "Música"}, {"Baía", "Praia"}, {"Bar", "abc"}},
         {{"ação", {0, 1}}, {"aç", {0, 1}}, {"ç", {0, 1, 2}}, {"nç", {2}}, {"ç", {0, 1, 2}}, {"ção", {0, 1, 2}},
          {"ba", {3, 4}}, {"aba", {}}, {"a", {0, 1, 2, 3, 4}}, {"ia", {3}}, {"b", {3, 4}}, {"ab", {4}}, {"abc", {4}}}},
        {"accented letters, not folded",
         {{"São", "Ação"}, {"Sao", "Acao"}, {"SÃO", "ÇA"}},
         {{"ã", {0, 2}}, {"ão", {0, 2}}, {"sã", {0, 2}}, {"a", {0, 1, 2}}, {"ç", {0, 2}}, {"ça", {2}},
          {"ção", {0}}, {"çã", {0}}}},
        {"the empty query",
         {{"Um", "x"}, {"Dois", ""}, {"", ""}},
         {{"", {0, 1, 2}}, {"x", {0}}, {"", {0, 1, 2}}, {"o", {1}}}},
        {"at the very start and the very end of the keys",
         {{"Início", "meio"}, {"meio", "o fim xyz"}},
         {{"i", {0, 1}}, {"in", {0}}, {"início", {0}}, {"z", {1}}, {"yz", {1}}, {"xyz", {1}}, {"fim xyz", {1}},
          {"o fim xyz", {1}}, {"o fim xyz!", {}}}},
        // Offsets 13 to 20 of the first item sit on both sides of the first
        // 16-byte boundary of the keys.
        {"across 16-byte boundaries",
         {{"0123456789abcdefghijklmnopqrstuvwxyz", "zyxwvutsrqponmlkjihgfedcba9876543210"},
          {"xxxxxxxxxxxxxxdefg", "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxdefg"}},
         {{"f", {0, 1}}, {"fg", {0, 1}}, {"efg", {0, 1}}, {"defg", {0, 1}}, {"defgh", {0}}, {"cdefghijklmnopqrs", {0}},
          {"cdefghijklmnopqrstuvwxyz", {0}}, {"0123456789abcdefghijklmnopqrstuvwxyz", {0}}, {"gf", {0}},
          {"hgfedcba", {0}}, {"xdefg", {1}}, {"xxxxxxxxxxxxxxxxdefg", {1}}}},
        {"a needle longer than an item's keys or than all of them",
         {{"ab", "c"}, {"abc", ""}, {"", "abcd"}},
         {{"ab", {0, 1, 2}}, {"abc", {1, 2}}, {"abcd", {2}}, {"abcde", {}}, {"abcdefghijklmnopqrstuvwxyz", {}}}},
        {"a needle equal to a whole field",
         {{"Lobo", "Mar"}, {"Mar", "Lobo"}, {"Lobomar", ""}},
         {{"lobo", {0, 1, 2}}, {"mar", {0, 1, 2}}, {"lobomar", {2}}, {"marlobo", {}}}},
        {"near misses: one byte off",
         {{"abxde", ""}, {"abcxe", ""}, {"abcdx", ""}, {"xbcde", ""}, {"axcde", ""}, {"abcde", ""}},
         {{"ab", {0, 1, 2, 5}}, {"abcd", {2, 5}}, {"abcde", {5}}, {"bcde", {3, 5}}, {"abcde", {5}}, {"cde", {3, 4, 5}},
          {"abcdef", {}}}},
        {"never across the end of a field or of an item",
         {{"Ação", "2020"}, {"Verão", "Ação"}, {"ab", "cd"}},
         {{"ção2", {}}, {"o2", {}}, {"oa", {}}, {"0v", {}}, {"bc", {}}, {"ãoa", {}}, {"o" + nul + "2", {}},
          {nul, {}}, {"0" + nul, {}}, {"cd", {2}}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const ContentList list = listOf(c.items);
        const Reference reference(list);
        // All rows, handed over as an explicit set: the answer must equal that of the search
        // without a set, although the items are then looked at one by one.
        const std::vector<int> all = list.filter(QString());
        Typing typing(list);
        for (const Step &step : c.steps) {
            SCOPED_TRACE(step.query.toStdString());
            // The reference is held against the hand-written rows first, which is what lets the
            // generated test below rely on it alone.
            EXPECT_EQ(reference(step.query), step.rows);
            EXPECT_EQ(list.filter(step.query), step.rows);      // one scan (a short list)
            EXPECT_EQ(list.filter(step.query, &all), step.rows); // item by item
            EXPECT_EQ(typing.type(step.query), step.rows);
        }
    }
}

TEST(ContentItemTest, AnEmptyListMatchesNothing)
{
    // An empty list can come about in two ways, by default construction or by building from no
    // items, and both must behave alike.
    const ContentList made;
    const ContentList built = *ContentList::build({});
    for (const ContentList *list : {&made, &built}) {
        for (const QString &query : {QString(), QStringLiteral("a"), QStringLiteral("ação"), QStringLiteral("ação final"),
                                     QStringLiteral("a") + QChar(0)}) {
            SCOPED_TRACE(query.toStdString());
            EXPECT_EQ(list->filter(query), std::vector<int>{});
            // With "a" as the previous query, the loop covers a query that repeats it, ones that
            // extend it, and the empty one that drops it. No rows go in, and none may come out.
            EXPECT_EQ(list->filterAfter(query, QStringLiteral("a"), {}), std::vector<int>{});
        }
    }
}

TEST(ContentItemTest, SearchAgreesWithTheReferenceOnGeneratedItems)
{
    // The seed is fixed and the generator's sequence is set by the standard, so a failure comes
    // back on the next run.
    std::mt19937 random(20261216);
    // Gives 0 to n - 1. A plain remainder is used because the library's distributions may differ
    // between platforms. n must be positive, as zero would divide by zero.
    const auto below = [&](int n) { return int(random() % unsigned(n)); };
    // Few letters, so that queries match often and anywhere; accented ones in
    // both cases, and a three-byte one.
    const QStringList letters = {"a", "b", "o", "A", "ç", "Ç", "ã", "Ã", " ", "2", "0", "⭐"};
    const auto text = [&](int maxLength) {
        QString s;
        // The length is drawn once, from 0 to maxLength, so empty texts occur too.
        for (int n = below(maxLength + 1); n > 0; --n)
            s += letters[below(int(letters.size()))];
        return s;
    };
    std::vector<Fields> fields;
    // Every seventh description may reach 60 letters, the others 12, which mixes short and long
    // keys in one list.
    for (int i = 0; i < 3000; ++i)
        fields.push_back({text(40), text(i % 7 == 0 ? 60 : 12)});
    const ContentList list = listOf(fields);
    ASSERT_EQ(list.items.size(), 3000u);
    const Reference reference(list);
    // A query: a piece of some item's keys (so it matches, anywhere in them) or
    // random letters.
    const auto query = [&] {
        // About one query in three is random and may be empty or match nothing.
        if (below(3) == 0)
            return text(6).toLower();
        const Fields &f = fields[size_t(below(int(fields.size())))];
        const QString source = (below(2) ? f.name : f.description).toLower();
        // An empty field is caught before the draw, since below(0) is not allowed; the query is
        // then empty.
        const int from = source.isEmpty() ? 0 : below(int(source.size()));
        // Asks for 1 to 20 letters, and mid() stops at the end of the text: from position 3 of a
        // 5-letter field, a request for 10 gives 2.
        return source.mid(from, 1 + below(20));
    };

    // One typing session runs through all rounds, so the first letter of a new target follows the
    // unrelated query that ended the round before.
    Typing typing(list);
    for (int round = 0; round < 150; ++round) {
        const QString target = query();
        SCOPED_TRACE(target.toStdString());
        // Typed letter by letter, then partly erased, then replaced.
        for (qsizetype n = 1; n <= target.size(); ++n) {
            const QString q = target.left(n);
            ASSERT_EQ(typing.type(q), reference(q)) << q.toStdString();
        }
        // The length runs from 0 to the full size, so this step may clear the query or repeat it
        // unchanged.
        const QString shorter = target.left(below(int(target.size()) + 1));
        ASSERT_EQ(typing.type(shorter), reference(shorter)) << shorter.toStdString();
        const QString other = query();
        ASSERT_EQ(typing.type(other), reference(other)) << other.toStdString();
        ASSERT_EQ(list.filter(other), reference(other)) << other.toStdString();

        // Among any ascending set of items: the matches in that set.
        std::vector<int> within;
        // From 1 to 4, which sets the share of items kept: an item stays out once in keep + 1
        // draws, so about half remain for 1 and four fifths for 4. Rows are added in rising order,
        // as the binary search below requires.
        const int keep = 1 + below(4);
        for (int i = 0; i < int(list.items.size()); ++i) {
            if (below(keep + 1) != 0)
                within.push_back(i);
        }
        std::vector<int> expected;
        // Walking the reference's rows keeps the expected ones ascending, the order the filter
        // must return.
        for (int i : reference(target)) {
            if (std::binary_search(within.begin(), within.end(), i))
                expected.push_back(i);
        }
        ASSERT_EQ(list.filter(target, &within), expected) << target.toStdString();
    }
}
