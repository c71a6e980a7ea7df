/*
 * Builds the channels, films and series that the Xtream emulator publishes, keeps them as JSON in
 * the data folder and works out television guides by arithmetic on time. loadOrCreateCatalogue
 * reads the stored file, or runs generateCatalogue and writes the result; addHlsChannel can then
 * append a channel in memory. The vectors hold the items and the maps hold positions in them, so a
 * change to a vector must be followed by index() before a lookup. Guides are not stored: guideFor
 * derives them from the channel's own fields and the slot number since the epoch, so a restart
 * does not change them. The seed tables matter at generation, whereas the programme tables also
 * shape the guides of a catalogue read from disk.
 */
#include "catalogue.h"

#include "file_util.h"
#include "text_util.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>

namespace devserver {

namespace {

using Json = nlohmann::ordered_json;
// Written by catalogueToJson and required to match by catalogueFromJson. After a change here,
// loadOrCreateCatalogue reports files stored under the old number as unreadable; it does not
// regenerate them.
constexpr int kFormatVersion = 1;
constexpr int kPictures = 3; // posters and logos made with the demo media

// The part of a demo channel that is written by hand; makeChannel adds the stream id, icon and
// date. The category is an id from generateCatalogue's live list, and poolFor uses the same id to
// choose the guide's titles.
struct ChannelSeed {
    const char *name;
    const char *category;
    const char *epgId;
    int slotMinutes;
};
// The order matters: the first entry gets stream id 1001, the next 1002, and so on. Inserting or
// removing one shifts the ids of what follows, films and episodes included, in a newly generated
// catalogue, and changes which channels have an odd id and so an archive.
constexpr std::array kDemoChannels{
    ChannelSeed{"Zelmora Notícias 24h", "1", "zelmora.noticias.br", 30},
    ChannelSeed{"Jornal Brasil", "1", "jornal.brasil.br", 60},
    ChannelSeed{"Esporte Total", "2", "esporte.total.br", 60},
    ChannelSeed{"Futebol Ao Vivo", "2", "futebol.aovivo.br", 90},
    ChannelSeed{"Cine Clássicos", "3", "cine.classicos.br", 120},
    ChannelSeed{"Música Brasil", "3", "musica.brasil.br", 30},
    ChannelSeed{"Novelas & Cia", "3", "novelas.cia.br", 60},
    ChannelSeed{"Turma Kids", "4", "turma.kids.br", 30},
};

// The category must be one of the ids in generateCatalogue's film list. Year and rating are text
// because the catalogue stores them that way.
struct MovieSeed {
    const char *name;
    const char *category;
    const char *year;
    const char *rating;
    const char *genre;
    const char *plot;
};
constexpr std::array kDemoMovies{
    MovieSeed{"Operação Tempestade", "11", "2021", "6.9", "Ação",
              "Uma equipe de resgate enfrenta a maior tempestade do século para salvar uma cidade isolada no litoral."},
    MovieSeed{"O Último Trem para Lisboa", "11", "2019", "7.1", "Ação / Suspense",
              "Um ex-agente precisa atravessar a Península Ibérica num trem noturno antes que um segredo seja vendido."},
    MovieSeed{"Horizonte Perdido", "11", "2023", "6.4", "Ação / Aventura",
              "Pilotos de um voo desviado descobrem uma pista abandonada no meio da floresta."},
    MovieSeed{"Riso Solto", "12", "2020", "6.2", "Comédia",
              "Um comediante em crise aceita animar a festa mais caótica de Belo Horizonte."},
    MovieSeed{"Confusão em Família", "12", "2022", "6.8", "Comédia",
              "Três gerações dividem a mesma casa durante um feriado prolongado — e nada sai como planejado."},
    MovieSeed{"O Casamento do Ano", "12", "2018", "5.9", "Comédia / Romance",
              "Dois organizadores rivais precisam trabalhar juntos no casamento mais comentado de Recife."},
    MovieSeed{"Sombras do Sertão", "13", "2017", "7.8", "Drama",
              "Na seca de 1932, uma família decide ficar e lutar pela terra que herdou."},
    MovieSeed{"A Casa da Praia", "13", "2021", "7.3", "Drama",
              "Irmãos afastados se reencontram para vender a casa onde passaram a infância."},
    MovieSeed{"Amor em Ouro Preto", "13", "2016", "6.6", "Drama / Romance",
              "Uma restauradora de igrejas barrocas encontra cartas escondidas há duzentos anos."},
    MovieSeed{"Vozes da Amazônia", "14", "2022", "8.2", "Documentário",
              "Comunidades ribeirinhas contam, com as próprias vozes, como vivem e protegem a floresta."},
    MovieSeed{"Planeta Azul", "14", "2019", "8.0", "Documentário",
              "Uma viagem pelos oceanos do Atlântico Sul, dos recifes de Abrolhos às águas da Antártida."},
    MovieSeed{"Caminhos do Cerrado", "14", "2020", "7.5", "Documentário",
              "O bioma mais antigo do Brasil visto ao longo de um ano, da seca às primeiras chuvas."},
};

// The two counts drive makeSeason: 3 seasons of 4 episodes consume 12 stream ids.
struct SeriesSeed {
    const char *name;
    const char *category;
    const char *year;
    const char *rating;
    const char *genre;
    const char *cast;
    const char *director;
    const char *plot;
    int seasons;
    int episodesPerSeason;
};
constexpr std::array kDemoSeries{
    SeriesSeed{"Crônicas do Litoral", "21", "2020", "8.1", "Drama", "Ana Souza, Pedro Lima, Carla Menezes",
               "Luísa Andrade",
               "Em uma vila de pescadores, cada temporada acompanha um verão diferente e os segredos que a maré traz de volta.",
               3, 4},
    SeriesSeed{"Detetives de São Paulo", "22", "2022", "7.6", "Policial / Suspense",
               "Marcos Ribeiro, Júlia Tavares, Renato Alves", "Fernando Costa",
               "Uma dupla de investigadores da Polícia Civil resolve os casos mais estranhos da capital paulista.", 2, 5},
};

// Shared by all series and read from the start for each one. The twelve names cover the 3 x 4 demo
// series without a repeat; a longer series would begin again at the first name.
constexpr std::array kEpisodeNames{"A Chegada",   "Maré Alta",         "Segredos na Areia", "O Farol",
                                   "Tempestade",  "Reencontro",        "Última Onda",       "Noite de São João",
                                   "O Desaparecido", "Pistas Falsas", "Confissão",         "Despedida"};

// The titles a guide draws on for one live category. Fill all seven places: a shorter list still
// compiles, but leaves null pointers that guideFor would turn into a std::string.
struct ProgrammePool {
    const char *category;
    std::array<const char *, 7> titles;
};
// Matched by live category id, except that poolFor falls back on the third entry by position, so
// reordering the pools changes the guide of channels in other categories.
constexpr std::array kProgrammes{
    ProgrammePool{"1",
                  {"Bom Dia Notícias", "Giro da Manhã", "Economia em Pauta", "Jornal do Meio-Dia", "Política em Foco",
                   "Saúde & Bem-Estar", "Jornal da Noite"}},
    ProgrammePool{"2",
                  {"Resenha Esportiva", "Gols da Rodada", "Clássico Regional: Ao Vivo", "Vôlei em Ação", "Mesa Redonda",
                   "Fórmula Brasil", "Bate-Bola"}},
    ProgrammePool{"3",
                  {"Sessão da Tarde", "Grandes Clássicos do Cinema", "Música na Madrugada", "Novela: Coração de Pedra",
                   "Talk Show Noturno", "Humor sem Limites", "Festival de Verão"}},
    ProgrammePool{"4",
                  {"Desenhos da Manhã", "Aventuras no Quintal", "Ciência para Crianças", "Contos da Floresta",
                   "Turma do Recreio", "Hora da Música", "Pequenos Exploradores"}},
};

// guideFor picks one by slot number and puts the programme's title in place of {title}. With four
// texts and seven titles per pool, a pairing of title and text comes back after 28 slots.
constexpr std::array kDescriptions{
    "Acompanhe {title}, com apresentação ao vivo e participação do público.",
    "{title}: as principais informações, entrevistas e análises do dia.",
    "Edição especial de {title}. Reprise às 23h.",
    "{title} traz convidados, reportagens e muito mais. Classificação livre. Produção nacional com legendas em português "
    "e audiodescrição disponível. Ideal para toda a família, com conteúdo pensado para informar e divertir em "
    "qualquer horário da programação.",
};

// Spreads the ids over the few pictures that exist, numbered from 1: id 1001 leaves 2 when divided
// by 3, so a channel with that id gets /images/logo-3.png.
std::string picture(const char *kind, std::int64_t id)
{
    return "/images/" + std::string(kind) + "-" + std::to_string(id % kPictures + 1) + ".png";
}

// Pads to at least two digits, so 3 becomes "03"; 100 would keep its three digits.
std::string twoDigits(int n)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%02d", n);
    return buffer;
}

// A category without a pool of its own, such as one added by editing catalogue.json, gets the
// titles of category "3", so a guide can still be made.
const ProgrammePool &poolFor(const std::string &categoryId)
{
    for (const auto &pool : kProgrammes) {
        if (categoryId == pool.category)
            return pool;
    }
    return kProgrammes[2];
}

// The i-th channel: a demo one while they last, then numbered ones.
LiveChannel makeChannel(std::size_t i, std::int64_t streamId, const std::vector<Category> &categories,
                        std::int64_t createdAt)
{
    // Past the demo list the fields follow from i: i = 8 gives "Canal 9", the first category,
    // "canal9.br" and 30-minute slots, and the next three get 60, 90 and 120 minutes. The category
    // list must not be empty, as its size is a divisor.
    LiveChannel ch;
    ch.streamId = streamId;
    if (i < kDemoChannels.size()) {
        const ChannelSeed &seed = kDemoChannels[i];
        ch.name = seed.name;
        ch.categoryId = seed.category;
        ch.epgChannelId = seed.epgId;
        ch.slotMinutes = seed.slotMinutes;
    } else {
        ch.name = "Canal " + std::to_string(i + 1);
        ch.categoryId = categories[i % categories.size()].id;
        ch.epgChannelId = "canal" + std::to_string(i + 1) + ".br";
        ch.slotMinutes = 30 * int(1 + i % 4);
    }
    ch.icon = picture("logo", ch.streamId);
    // Between 30 and 329 days before the catalogue was made, so no generated channel is dated in
    // the future.
    ch.added = createdAt - 86400 * std::int64_t(30 + i % 300);
    return ch;
}

// The i-th movie: a demo one while they last, then numbered ones.
Movie makeMovie(std::size_t i, std::int64_t streamId, const std::vector<Category> &categories, std::int64_t createdAt)
{
    // A numbered film also follows from i alone: i = 12 gives "Filme 13", year 1992 and rating
    // "4.2". Years run from 1980 to 2024 and ratings stay between 4.0 and 9.9. As for channels,
    // the category list must have an entry.
    Movie m;
    m.streamId = streamId;
    if (i < kDemoMovies.size()) {
        const MovieSeed &seed = kDemoMovies[i];
        m.name = seed.name;
        m.categoryId = seed.category;
        m.year = seed.year;
        m.rating = seed.rating;
        m.genre = seed.genre;
        m.plot = seed.plot;
    } else {
        m.name = "Filme " + std::to_string(i + 1);
        m.categoryId = categories[i % categories.size()].id;
        m.year = std::to_string(1980 + i % 45);
        m.rating = std::to_string(4 + i % 6) + "." + std::to_string(i % 10);
        m.genre = "Variados";
        m.plot = "Filme de teste número " + std::to_string(i + 1) + " do catálogo gerado.";
    }
    m.icon = picture("poster", m.streamId);
    // From 1 to 5000 hours before creation, so neighbouring films differ by an hour and a listing
    // sorted by date has a clear order until the cycle repeats.
    m.added = createdAt - 3600 * std::int64_t(1 + i % 5000);
    return m;
}

// How many seasons a series has and how many episodes each.
struct SeriesShape {
    int seasons = 0;
    int perSeason = 0;
};

// The i-th series' own fields (no seasons yet): a demo one while they last,
// then numbered ones.
SeriesShape describeSeries(std::size_t i, const std::vector<Category> &categories, Series &s)
{
    // Fills the text fields in place and returns the shape. Numbered series alternate between one
    // and two seasons of three episodes: i = 2 is "Série 3", year 2002, rating "7.0", with one
    // season, and i = 3 has two. Cast and director stay empty for them.
    if (i < kDemoSeries.size()) {
        const SeriesSeed &seed = kDemoSeries[i];
        s.name = seed.name;
        s.categoryId = seed.category;
        s.year = seed.year;
        s.rating = seed.rating;
        s.genre = seed.genre;
        s.cast = seed.cast;
        s.director = seed.director;
        s.plot = seed.plot;
        return {seed.seasons, seed.episodesPerSeason};
    }
    s.name = "Série " + std::to_string(i + 1);
    s.categoryId = categories[i % categories.size()].id;
    s.year = std::to_string(2000 + i % 25);
    s.rating = std::to_string(5 + i % 5) + ".0";
    s.genre = "Variados";
    s.plot = "Série de teste número " + std::to_string(i + 1) + " do catálogo gerado.";
    return {1 + int(i % 2), 3};
}

// Season sn of a series, its episodes taking the next stream ids.
Season makeSeason(const Series &s, int sn, SeriesShape shape, std::int64_t &nextStreamId)
{
    // Reads the series' name and lastModified, so both must be set before the call. The stream id
    // counter is taken by reference, which lets numbering run on through the next season and the
    // next series.
    Season season;
    season.number = sn;
    for (int en = 1; en <= shape.perSeason; ++en) {
        Episode e;
        e.id = nextStreamId++;
        e.number = en;
        // Counts episodes across the whole series, not within the season: with four per season,
        // S02E01 has index (2 - 1) * 4 + 1 - 1 = 4 and is called "Tempestade".
        const char *name = kEpisodeNames[std::size_t((sn - 1) * shape.perSeason + en - 1) % kEpisodeNames.size()];
        e.title = s.name + " - S" + twoDigits(sn) + "E" + twoDigits(en) + " - " + name;
        e.plot = "Temporada " + std::to_string(sn) + ", episódio " + std::to_string(en) + " de " + s.name + ": " + name
                 + ".";
        // Dates run backwards from lastModified, a day per season and an hour per episode. In the
        // 3 x 4 series S03E04 is dated exactly lastModified and S01E01 two days and three hours
        // earlier, so the last episode agrees with the series' own date.
        e.added = s.lastModified - 86400 * std::int64_t(shape.seasons - sn) - 3600 * std::int64_t(shape.perSeason - en);
        season.episodes.push_back(std::move(e));
    }
    return season;
}

// The i-th series with its seasons and episodes.
Series makeSeries(std::size_t i, std::int64_t &nextStreamId, const std::vector<Category> &categories,
                  std::int64_t createdAt)
{
    Series s;
    // Series are numbered from 1 in a run of their own and take nothing from the stream ids; a
    // series id is for looking up the series, while its episodes carry the playable ids.
    s.seriesId = std::int64_t(i + 1);
    const SeriesShape shape = describeSeries(i, categories, s);
    s.cover = picture("poster", s.seriesId);
    // Must come before the seasons are built, because makeSeason dates the episodes from it.
    s.lastModified = createdAt - 86400 * std::int64_t(1 + i % 60);
    for (int sn = 1; sn <= shape.seasons; ++sn)
        s.seasons.push_back(makeSeason(s, sn, shape, nextStreamId));
    return s;
}

} // namespace

// Rebuilds the maps from nothing, so it can be called again after any change. If two items of one
// kind share an id, as an edited file may have, the later one wins. Positions are stored in place
// of pointers because they survive the vectors being copied, moved or reallocated.
void Catalogue::index()
{
    channelById.clear();
    movieById.clear();
    seriesById.clear();
    episodeById.clear();
    for (std::size_t i = 0; i < channels.size(); ++i)
        channelById[channels[i].streamId] = i;
    for (std::size_t i = 0; i < movies.size(); ++i)
        movieById[movies[i].streamId] = i;
    for (std::size_t i = 0; i < series.size(); ++i) {
        seriesById[series[i].seriesId] = i;
        for (const Season &season : series[i].seasons) {
            // The season's position is its distance from the start of the vector, which works
            // because the loop variable is a reference to the element; with a copy the subtraction
            // would be meaningless.
            for (std::size_t k = 0; k < season.episodes.size(); ++k)
                episodeById[season.episodes[k].id] = EpisodeRef{i, std::size_t(&season - series[i].seasons.data()), k};
        }
    }
}

// Gives null for an unknown id. The pointer leads into the channels vector, so it must not be kept
// across a call that adds channels, such as addHlsChannel. The other lookups hand out pointers of
// the same kind.
const LiveChannel *Catalogue::channel(std::int64_t id) const
{
    const auto it = channelById.find(id);
    return it == channelById.end() ? nullptr : &channels[it->second];
}

const Movie *Catalogue::movie(std::int64_t id) const
{
    const auto it = movieById.find(id);
    return it == movieById.end() ? nullptr : &movies[it->second];
}

const Series *Catalogue::findSeries(std::int64_t id) const
{
    const auto it = seriesById.find(id);
    return it == seriesById.end() ? nullptr : &series[it->second];
}

// Follows the three stored positions from series to season to episode, without a search through
// the seasons.
const Episode *Catalogue::episode(std::int64_t id) const
{
    const auto it = episodeById.find(id);
    if (it == episodeById.end())
        return nullptr;
    const EpisodeRef &ref = it->second;
    return &series[ref.series].seasons[ref.season].episodes[ref.episode];
}

Catalogue generateCatalogue(int size, std::int64_t createdAt)
{
    Catalogue c;
    c.size = size;
    // The ids are repeated in the seed tables and, for live channels, in kProgrammes, so change
    // them together. The lists must be filled before items are made, since numbered items divide
    // by their length.
    c.liveCategories = {{"1", "Notícias"}, {"2", "Esportes"}, {"3", "Entretenimento"}, {"4", "Infantil"}};
    c.vodCategories = {{"11", "Ação"}, {"12", "Comédia"}, {"13", "Drama"}, {"14", "Documentários"}};
    c.seriesCategories = {{"21", "Séries Nacionais"}, {"22", "Séries Policiais"}};

    // A negative size selects the demo lists in full. Otherwise the divisions round down: 30 gives
    // 30 films, 10 channels and 3 series, while 2 gives two films and nothing else. Counts beyond
    // the demo lists are made up of numbered items.
    const std::size_t movieCount = size < 0 ? kDemoMovies.size() : std::size_t(size);
    const std::size_t channelCount = size < 0 ? kDemoChannels.size() : std::size_t(size / 3);
    const std::size_t seriesCount = size < 0 ? kDemoSeries.size() : std::size_t(size / 10);

    // Channels, movies and episodes share one run of stream ids, in that order.
    std::int64_t nextStreamId = 1001;
    // In the demo, channels take ids 1001 to 1008, films 1009 to 1020 and episodes 1021 to 1042.
    // Swapping these loops would renumber the items.
    for (std::size_t i = 0; i < channelCount; ++i)
        c.channels.push_back(makeChannel(i, nextStreamId++, c.liveCategories, createdAt));
    for (std::size_t i = 0; i < movieCount; ++i)
        c.movies.push_back(makeMovie(i, nextStreamId++, c.vodCategories, createdAt));
    for (std::size_t i = 0; i < seriesCount; ++i)
        c.series.push_back(makeSeries(i, nextStreamId, c.seriesCategories, createdAt));
    // Needed once all items are in place; until then the lookups find nothing.
    c.index();
    return c;
}

std::int64_t addHlsChannel(Catalogue &c, std::int64_t createdAt)
{
    // Needs a catalogue whose maps are current, because the search for a free id reads them and
    // not the vectors. A second call finds the id taken and appends another channel under a new
    // one.
    std::int64_t id = kHlsChannelId;
    // Series ids are checked too, although they form a separate run, so the new id is unlike any
    // id in the catalogue. A generated catalogue of size 7000 does use 9001, for a film.
    const bool taken = c.channelById.contains(id) || c.movieById.contains(id) || c.seriesById.contains(id)
                       || c.episodeById.contains(id);
    if (taken) {
        id = 0;
        // The maps are sorted by id, so the last key is the highest. Episodes are handled apart
        // because their map has another value type. With size 7000 the highest id is 13496 and the
        // channel gets 13497.
        for (const auto *ids : {&c.channelById, &c.movieById, &c.seriesById})
            id = std::max(id, ids->empty() ? 0 : ids->rbegin()->first);
        id = std::max(id, c.episodeById.empty() ? 0 : c.episodeById.rbegin()->first) + 1;
    }
    LiveChannel ch;
    ch.streamId = id;
    ch.name = "Zelmora HLS Ao Vivo";
    ch.categoryId = c.liveCategories.empty() ? "1" : c.liveCategories.front().id;
    ch.epgChannelId = "zelmora.hls.br";
    ch.icon = picture("logo", id);
    ch.added = createdAt;
    ch.slotMinutes = 30;
    c.channels.push_back(std::move(ch));
    // Makes the new channel reachable through channel(). Existing positions do not move, since it
    // went to the end of the list.
    c.index();
    return id;
}

// Writes the items but not the lookup maps, which catalogueFromJson rebuilds. A field added to a
// struct has to be added both here and there, or it is lost on the next start.
std::string catalogueToJson(const Catalogue &c)
{
    auto categories = [](const std::vector<Category> &list) {
        Json out = Json::array();
        for (const Category &cat : list)
            out.push_back({{"id", cat.id}, {"name", cat.name}});
        return out;
    };
    Json channels = Json::array();
    for (const LiveChannel &ch : c.channels)
        channels.push_back({{"stream_id", ch.streamId},
                            {"name", ch.name},
                            {"category_id", ch.categoryId},
                            {"epg_channel_id", ch.epgChannelId},
                            {"icon", ch.icon},
                            {"added", ch.added},
                            {"slot_minutes", ch.slotMinutes}});
    Json movies = Json::array();
    for (const Movie &m : c.movies)
        movies.push_back({{"stream_id", m.streamId},
                          {"name", m.name},
                          {"category_id", m.categoryId},
                          {"icon", m.icon},
                          {"year", m.year},
                          {"rating", m.rating},
                          {"genre", m.genre},
                          {"plot", m.plot},
                          {"added", m.added}});
    Json series = Json::array();
    for (const Series &s : c.series) {
        // Built from the inside out, episodes then seasons then series, so that each finished
        // array can be moved into its parent and not copied.
        Json seasons = Json::array();
        for (const Season &season : s.seasons) {
            Json episodes = Json::array();
            for (const Episode &e : season.episodes)
                episodes.push_back(
                    {{"id", e.id}, {"episode_num", e.number}, {"title", e.title}, {"plot", e.plot}, {"added", e.added}});
            seasons.push_back({{"season_number", season.number}, {"episodes", std::move(episodes)}});
        }
        series.push_back({{"series_id", s.seriesId},
                          {"name", s.name},
                          {"category_id", s.categoryId},
                          {"cover", s.cover},
                          {"plot", s.plot},
                          {"cast", s.cast},
                          {"director", s.director},
                          {"genre", s.genre},
                          {"year", s.year},
                          {"rating", s.rating},
                          {"last_modified", s.lastModified},
                          {"seasons", std::move(seasons)}});
    }
    Json root{{"version", kFormatVersion},
              {"size", c.size},
              {"live_categories", categories(c.liveCategories)},
              {"vod_categories", categories(c.vodCategories)},
              {"series_categories", categories(c.seriesCategories)},
              {"channels", std::move(channels)},
              {"movies", std::move(movies)},
              {"series", std::move(series)}};
    // Indents by one space, which keeps the file readable for someone editing it, and ordered_json
    // keeps the keys in the order given above.
    return root.dump(1) + "\n";
}

bool catalogueFromJson(const std::string &text, Catalogue &out)
{
    // With exceptions switched off, malformed text yields a discarded value, which is not an
    // object and so fails the next test.
    const Json root = Json::parse(text, nullptr, false);
    if (!root.is_object() || root.value("version", 0) != kFormatVersion)
        return false;
    try {
        // Filled separately and moved to the caller's catalogue at the very end, so an error
        // halfway through leaves `out` as it was.
        Catalogue c;
        c.size = root.at("size").get<int>();
        auto categories = [](const Json &list) {
            std::vector<Category> out;
            for (const Json &cat : list)
                out.push_back({cat.at("id").get<std::string>(), cat.at("name").get<std::string>()});
            return out;
        };
        c.liveCategories = categories(root.at("live_categories"));
        c.vodCategories = categories(root.at("vod_categories"));
        c.seriesCategories = categories(root.at("series_categories"));
        for (const Json &j : root.at("channels")) {
            LiveChannel ch;
            // Fields read with at() are required, and a missing one rejects the whole file. Those
            // read with value() may be left out and take the default given, but a value of the
            // wrong type is still an error.
            ch.streamId = j.at("stream_id").get<std::int64_t>();
            ch.name = j.at("name").get<std::string>();
            ch.categoryId = j.at("category_id").get<std::string>();
            ch.epgChannelId = j.value("epg_channel_id", "");
            ch.icon = j.value("icon", "");
            ch.added = j.value("added", std::int64_t(0));
            // Slot length is a divisor in the guide arithmetic, so an edited 0 or negative number
            // would break it; such values become 5. A channel without the field gets an hour.
            ch.slotMinutes = std::max(5, j.value("slot_minutes", 60));
            c.channels.push_back(std::move(ch));
        }
        for (const Json &j : root.at("movies")) {
            Movie m;
            m.streamId = j.at("stream_id").get<std::int64_t>();
            m.name = j.at("name").get<std::string>();
            m.categoryId = j.at("category_id").get<std::string>();
            m.icon = j.value("icon", "");
            m.year = j.value("year", "");
            m.rating = j.value("rating", "");
            m.genre = j.value("genre", "");
            m.plot = j.value("plot", "");
            m.added = j.value("added", std::int64_t(0));
            c.movies.push_back(std::move(m));
        }
        for (const Json &j : root.at("series")) {
            Series s;
            s.seriesId = j.at("series_id").get<std::int64_t>();
            s.name = j.at("name").get<std::string>();
            s.categoryId = j.at("category_id").get<std::string>();
            s.cover = j.value("cover", "");
            s.plot = j.value("plot", "");
            s.cast = j.value("cast", "");
            s.director = j.value("director", "");
            s.genre = j.value("genre", "");
            s.year = j.value("year", "");
            s.rating = j.value("rating", "");
            s.lastModified = j.value("last_modified", std::int64_t(0));
            for (const Json &js : j.at("seasons")) {
                Season season;
                season.number = js.at("season_number").get<int>();
                for (const Json &je : js.at("episodes")) {
                    Episode e;
                    e.id = je.at("id").get<std::int64_t>();
                    e.number = je.at("episode_num").get<int>();
                    e.title = je.at("title").get<std::string>();
                    e.plot = je.value("plot", "");
                    e.added = je.value("added", std::int64_t(0));
                    season.episodes.push_back(std::move(e));
                }
                s.seasons.push_back(std::move(season));
            }
            c.series.push_back(std::move(s));
        }
        out = std::move(c);
        // The file holds no maps, so without this call the lookups of a loaded catalogue would
        // find nothing.
        out.index();
        return true;
    } catch (const Json::exception &) {
        return false;
    }
}

// Returns an empty text on success. `generated` tells the caller whether a new catalogue was made
// in this call.
std::string loadOrCreateCatalogue(const std::string &dataDir, int size, Catalogue &out, bool &generated)
{
    const std::string path = dataDir + "/catalogue.json";
    generated = false;
    if (const auto text = readFile(path, std::size_t(1) << 30)) {
        Catalogue stored;
        // An edited file with a mistake is reported, never overwritten.
        if (!catalogueFromJson(*text, stored))
            return path + " is not a catalogue this server can read (delete it to generate a new one)";
        // Hand edits are kept as long as the requested size equals the "size" in the file. With
        // another size the code goes on to generate, and the new catalogue replaces the file and
        // any edits in it.
        if (stored.size == size) {
            out = std::move(stored);
            return {};
        }
    }
    out = generateCatalogue(size, std::time(nullptr));
    generated = true;
    // By now `out` is complete, so the caller has a usable catalogue in memory even when the text
    // returned says that writing failed.
    return writeFileAtomically(path, catalogueToJson(out));
}

// The parity of the id decides: of the demo channels, 1001, 1003, 1005 and 1007 have an archive,
// as does the HLS channel under 9001. slotStart also relies on this to choose between regular and
// irregular start times.
int archiveDaysOf(const LiveChannel &channel) { return channel.streamId % 2 != 0 ? kArchiveDays : 0; }

namespace {

// Minutes past its slot's start at which an archive channel's programme
// starts, taken in a scrambled order so that the pattern does not repeat
// every few hours.
int startMinuteInSlot(const LiveChannel &channel, std::int64_t index)
{
    // The remainder below keeps the result inside the slot. With 30-minute slots the eight values
    // become 7, 23, 11, 11, 7, 23, 19 and 17; with 60 minutes or more they stay as they are.
    static constexpr std::array<int, 8> kMinutes{7, 23, 41, 11, 37, 53, 19, 47};
    // Mixes slot number and stream id in unsigned arithmetic, where overflow wraps by definition.
    // The result depends on nothing else, so a programme keeps its start time between requests;
    // altering a constant or a shift would move the programmes of archive channels.
    std::uint64_t x = std::uint64_t(index) * 0x9E3779B97F4A7C15ULL ^ std::uint64_t(channel.streamId) * 0xBF58476D1CE4E5B9ULL;
    x ^= x >> 31;
    x *= 0x94D049BB133111EBULL;
    x ^= x >> 29;
    return kMinutes[std::size_t(x % kMinutes.size())] % channel.slotMinutes;
}

// Start of slot `index`, counted from the epoch, in seconds. As the added minutes are fewer than
// the slot's length, starts rise strictly with the index, and guideFor can use the next start as
// this programme's end without gaps or overlaps.
std::int64_t slotStart(const LiveChannel &channel, std::int64_t index)
{
    const std::int64_t slot = std::int64_t(channel.slotMinutes) * 60;
    if (archiveDaysOf(channel) == 0)
        return index * slot;
    return index * slot + std::int64_t(startMinuteInSlot(channel, index)) * 60;
}

} // namespace

std::vector<GuideEntry> guideFor(const Catalogue &, const LiveChannel &channel, std::int64_t from, std::int64_t to)
{
    std::vector<GuideEntry> entries;
    const std::int64_t slot = std::int64_t(channel.slotMinutes) * 60;
    const ProgrammePool &pool = poolFor(channel.categoryId);
    // The programme of the slot before may still run at `from`.
    std::int64_t index = (from >= 0 ? from : from - slot + 1) / slot - 1;
    // Begins one slot early because an archive programme starts after its slot does. With
    // 1800-second slots and `from` at 6000, the slot is 3, but its programme may start as late as
    // 5400 + 1380 = 6780, so that of slot 2 can still be on the air.
    for (; slotStart(channel, index) < to; ++index) {
        const std::int64_t start = slotStart(channel, index);
        const std::int64_t end = slotStart(channel, index + 1);
        // Drops the early slot when its programme is already over, one ending exactly at `from`
        // included. Together with the loop's condition this keeps programmes that end after `from`
        // and start before `to`, even if they reach beyond either limit.
        if (end <= from)
            continue;
        // Titles advance by one per slot, and the stream id shifts the starting point by three per
        // channel: at the same index, channel 1001 has pick index % 7 and channel 1002 is three
        // titles further on.
        const std::size_t pick = std::size_t((index + channel.streamId * 3) % std::int64_t(pool.titles.size()));
        GuideEntry e;
        // The id belongs to the slot and not to the request, so overlapping requests agree on it:
        // channel 1001 at index 972222 gives 1001972222. Within a channel it repeats after a
        // million slots, about 57 years at 30 minutes each.
        e.id = channel.streamId * 1'000'000 + index % 1'000'000;
        e.start = start;
        e.end = end;
        e.title = pool.titles[pick];
        e.description = kDescriptions[std::size_t(index % std::int64_t(kDescriptions.size()))];
        replaceAll(e.description, "{title}", e.title);
        entries.push_back(std::move(e));
    }
    return entries;
}

} // namespace devserver
