#pragma once

#include "xtream_json.h"
#include "xtream_json_ordered.h"
#include "xtream_text_arena.h"

#include <simdjson.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <vector>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace xtream::detail {

using simdjson::dom::element;
using simdjson::dom::element_type;

// A view over one object of the simdjson document tree. Objects are small,
// so a key is found by a walk over the members, the last one first (a
// repeated key reads its last value). With an arena, texts are written into
// it; without, each is a QString of its own.
class DomObjectView final : public JsonObjectView {
public:
    explicit DomObjectView(TextArena *arena = nullptr) : m_arena(arena) {}

    void load(simdjson::dom::object object)
    {
        m_count = 0;
        for (auto field : object) {
            if (m_count == m_members.size()) {
                m_members.emplace_back();
                m_tags.resize((m_members.size() + 3) & ~size_t(3));
            }
            m_tags[m_count] = tagOf(field.key);
            Member &m = m_members[m_count++];
            m.key = field.key;
            m.value = field.value;
        }
    }

    JsonKind kind(std::string_view key) const override
    {
        const Member *m = find(key);
        return m ? kindOf(m->value) : JsonKind::Absent;
    }

    OptText text(std::string_view key) const override
    {
        const Member *m = find(key);
        if (!m || m->value.is_null())
            return std::nullopt;
        return makeText(m->value);
    }

    CompactText compactText(std::string_view key) const override
    {
        const Member *m = find(key);
        if (!m || m->value.is_null())
            return std::nullopt;
        if (m_arena && m->value.type() == element_type::STRING)
            return m_arena->compact(m->value.get_string().value_unsafe());
        return CompactText(makeText(m->value));
    }

    std::optional<bool> boolean(std::string_view key) const override
    {
        const Member *m = find(key);
        if (!m || m->value.is_null())
            return std::nullopt;
        if (!m->value.is_bool())
            return OrderedJsonView(wrap(key, m->value)).boolean(key); // raises the type error
        return m->value.get_bool().value_unsafe();
    }

    std::optional<QStringList> stringList(std::string_view key) const override
    {
        const Member *m = find(key);
        if (!m || m->value.is_null())
            return std::nullopt;
        return OrderedJsonView(wrap(key, m->value)).stringList(key);
    }

private:
    struct Member {
        std::string_view key;
        element value;
    };

    // Keys are short: compared in place, not through a call to memcmp.
    static bool sameKey(std::string_view a, std::string_view b)
    {
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); ++i) {
            if (a[i] != b[i])
                return false;
        }
        return true;
    }

    // Length, first and last byte of a key: most members are told apart
    // from the key looked for without comparing their text.
    static uint32_t tagOf(std::string_view key)
    {
        if (key.empty())
            return 0;
        return uint32_t(std::min<size_t>(key.size(), 0xFFFF)) | uint32_t(uchar(key.front())) << 16 |
               uint32_t(uchar(key.back())) << 24;
    }

    static Json wrap(std::string_view key, element value)
    {
        Json j = Json::object();
        j[std::string(key)] = toOrdered(value);
        return j;
    }

    const Member *find(std::string_view key) const
    {
        const uint32_t tag = tagOf(key);
#ifdef __SSE2__
        // Four tags at a time; the tags array is padded to a multiple of four.
        const __m128i wanted = _mm_set1_epi32(int(tag));
        for (size_t base = (m_count + 3) & ~size_t(3); base > 0; base -= 4) {
            const __m128i tags = _mm_loadu_si128(reinterpret_cast<const __m128i *>(m_tags.data() + base - 4));
            uint32_t hits = uint32_t(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(tags, wanted))));
            while (hits) {
                const int lane = 31 - qCountLeadingZeroBits(hits);
                const size_t i = base - 4 + size_t(lane);
                if (i < m_count && sameKey(m_members[i].key, key))
                    return &m_members[i];
                hits &= ~(1u << lane);
            }
        }
#else
        for (size_t i = m_count; i-- > 0;) {
            if (m_tags[i] == tag && sameKey(m_members[i].key, key))
                return &m_members[i];
        }
#endif
        return nullptr;
    }

    QString makeText(element e) const
    {
        if (!m_arena)
            return *elementText(e);
        char digits[24];
        switch (e.type()) {
        case element_type::STRING:
            return m_arena->text(e.get_string().value_unsafe());
        case element_type::INT64: {
            const auto r = std::to_chars(digits, digits + sizeof digits, e.get_int64().value_unsafe());
            return m_arena->latin1(std::string_view(digits, size_t(r.ptr - digits)));
        }
        case element_type::UINT64: {
            const auto r = std::to_chars(digits, digits + sizeof digits, e.get_uint64().value_unsafe());
            return m_arena->latin1(std::string_view(digits, size_t(r.ptr - digits)));
        }
        case element_type::DOUBLE:
            return m_arena->copy(realText(e.get_double().value_unsafe()));
        default:
            return *elementText(e);
        }
    }

    TextArena *m_arena;
    std::vector<Member> m_members;
    std::vector<uint32_t> m_tags; // tagOf each member's key
    size_t m_count = 0;
};

} // namespace xtream::detail
