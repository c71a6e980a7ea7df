/*
 * Turns a parsed simdjson document into values that outlive the parser. parseStrict picks a
 * parser, parses the bytes and hands the root to toOrdered, which walks the tree recursively and
 * copies every node into ordered JSON. kindOf and elementText answer questions about a single
 * element, and elementText builds ordered JSON only for lists and objects. Elements point into the
 * memory of their parser, so they must be read before that parser is reused or destroyed.
 */
#include "xtream_json_ordered.h"

#include "core/utf8_text.h"
#include "xtream_json_common.h"

#include <unordered_map>

namespace xtream {

namespace detail {

namespace {

using simdjson::dom::element;
using simdjson::dom::element_type;

// Adds a member, or overwrites the value in place when the key is already there: a:1, b:2, a:3
// becomes a:3, b:2. With an index, keys are found by hash, otherwise by scanning obj. The index
// holds views of the keys, so the parsed document must outlive it.
void insertMember(Json::object_t &obj, std::unordered_map<std::string_view, size_t> *index, std::string_view key,
                  Json value)
{
    if (index) {
        auto [it, inserted] = index->emplace(key, obj.size());
        if (!inserted) {
            (obj.begin() + std::ptrdiff_t(it->second))->second = std::move(value);
            return;
        }
    } else {
        for (auto &member : obj) {
            if (member.first == key) {
                member.second = std::move(value);
                return;
            }
        }
    }
    // ordered_map is a vector of pairs; append without its linear lookup.
    static_cast<std::vector<std::pair<const std::string, Json>> &>(obj).emplace_back(std::string(key),
                                                                                    std::move(value));
}

} // namespace

Json toOrdered(element e)
{
    // The type is checked first, which is what makes the unchecked value_unsafe reads below valid.
    switch (e.type()) {
    case element_type::ARRAY: {
        Json out = Json::array();
        auto &arr = out.get_ref<Json::array_t &>();
        simdjson::dom::array a = e.get_array().value_unsafe();
        arr.reserve(a.size());
        for (element child : a)
            arr.push_back(toOrdered(child));
        return out;
    }
    case element_type::OBJECT: {
        Json out = Json::object();
        auto &obj = out.get_ref<Json::object_t &>();
        simdjson::dom::object o = e.get_object().value_unsafe();
        const size_t n = o.size();
        obj.reserve(n);
        std::unordered_map<std::string_view, size_t> index;
        // Up to 16 members a plain scan finds repeats; beyond that the index keeps the cost from
        // growing with the square of the member count.
        auto *idx = n > 16 ? &index : nullptr;
        for (auto field : o)
            insertMember(obj, idx, field.key, toOrdered(field.value));
        return out;
    }
    case element_type::INT64:
        return Json(e.get_int64().value_unsafe());
    // simdjson reports this type only for integers above the signed 64-bit maximum, such as
    // 9223372036854775808.
    case element_type::UINT64:
        return Json(e.get_uint64().value_unsafe());
    case element_type::DOUBLE:
        return Json(e.get_double().value_unsafe());
    case element_type::STRING:
        return Json(std::string(e.get_string().value_unsafe()));
    case element_type::BOOL:
        return Json(e.get_bool().value_unsafe());
    case element_type::NULL_VALUE:
        return Json(nullptr);
    }
    return Json(nullptr);
}

JsonKind kindOf(element e)
{
    switch (e.type()) {
    case element_type::ARRAY:
        return JsonKind::List;
    case element_type::OBJECT:
        return JsonKind::Object;
    case element_type::INT64:
    case element_type::UINT64:
        return JsonKind::Integer;
    case element_type::DOUBLE:
        return JsonKind::Real;
    case element_type::STRING:
        return JsonKind::String;
    case element_type::BOOL:
        return JsonKind::Boolean;
    case element_type::NULL_VALUE:
        return JsonKind::Null;
    }
    return JsonKind::Null;
}

OptText elementText(element e)
{
    switch (e.type()) {
    case element_type::STRING:
        return utf8Text(e.get_string().value_unsafe());
    case element_type::INT64:
        return QString::number(e.get_int64().value_unsafe());
    case element_type::UINT64:
        return QString::number(e.get_uint64().value_unsafe());
    case element_type::DOUBLE:
        return realText(e.get_double().value_unsafe());
    case element_type::BOOL:
        return e.get_bool().value_unsafe() ? QStringLiteral("true") : QStringLiteral("false");
    case element_type::NULL_VALUE:
        return std::nullopt;
    case element_type::ARRAY:
    case element_type::OBJECT:
        // Containers are first copied into ordered JSON, so this costs far more than reading a
        // scalar.
        return jsonValueText(toOrdered(e));
    }
    return std::nullopt;
}

} // namespace detail

using namespace detail;
using simdjson::dom::element;

// ---- strict decoder

Json parseStrict(std::string_view utf8)
{
    simdjson::dom::parser local;
    thread_local simdjson::dom::parser shared;
    // Documents over 1048576 bytes get a parser that is freed on return, so one huge answer does
    // not leave its buffers with the thread.
    simdjson::dom::parser &parser = utf8.size() > kSmallDocument ? local : shared;
    element root;
    // Capacity 0 makes parseWith request a padded copy, since a string_view says nothing about the
    // memory past its end.
    const auto error = parseWith(parser, utf8.data(), utf8.size(), 0).get(root);
    if (error)
        throw JsonFormatError(simdError(error));
    // Must come before the shared parser is replaced below, because root points into its memory.
    Json out = toOrdered(root);
    if (&parser == &shared && shared.capacity() > kSmallDocument)
        shared = simdjson::dom::parser{};
    return out;
}

Json parseStrict(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    return parseStrict(std::string_view(utf8.constData(), size_t(utf8.size())));
}

} // namespace xtream
