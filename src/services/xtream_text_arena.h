#pragma once

#include "core/utf8_text.h"
#include "models/compact_text.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <new>
#include <string_view>

// The texts of a list decode are built straight into Qt's string and byte
// array storage: QTypedArrayData blocks shared by many QStrings and
// QByteArrays through their QArrayDataPointer. That is Qt's internal layout,
// not its public interface, and it was verified on the Qt versions below
// only. A Qt outside them fails the build here: check that a QString and a
// QByteArray still hold (header, data pointer, size), that a block's
// reference count may be raised in advance, and that a text whose data does
// not start at the block's start frees the block correctly, then widen the
// range.
static_assert(QT_VERSION >= QT_VERSION_CHECK(6, 4, 0) && QT_VERSION < QT_VERSION_CHECK(6, 5, 0),
              "TextArena relies on Qt's string storage layout; verify it on this Qt version");

namespace xtream::detail {

// Blocks of Qt's array storage, filled one text after another. Every text
// holds a reference to its block; a block lives while any of its texts does.
// A text that is the last holder of its block may grow into the rest of it,
// which is safe because no other text is left there.
template <typename Unit>
class ArenaBlocks {
public:
    using Pointer = QArrayDataPointer<Unit>;
    static constexpr qsizetype kBlockUnits = 8 * 1024;
    // Longer texts get an allocation of their own.
    static constexpr qsizetype kOwnAllocation = kBlockUnits / 8;

    ArenaBlocks() = default;
    ArenaBlocks(const ArenaBlocks &) = delete;
    ArenaBlocks &operator=(const ArenaBlocks &) = delete;
    ~ArenaBlocks() { retire(); }

    // Room for units code units and the terminating null.
    Unit *room(qsizetype units)
    {
        Q_ASSERT(units < kOwnAllocation);
        if (units + 1 > m_left) {
            retire();
            auto [header, data] = QTypedArrayData<Unit>::allocate(kBlockUnits);
            if (!header)
                throw std::bad_alloc();
            // Reference counting is atomic and shows in a decode of 300,000
            // texts: a block takes in advance one reference for every text it
            // can hold (each takes at least its null), and gives back the
            // unused ones when it is full.
            m_header = header;
            m_next = data;
            m_left = header->alloc;
            m_spareRefs = int(header->alloc);
            header->ref_.fetchAndAddRelaxed(m_spareRefs);
        }
        return m_next;
    }

    // The text of units code units written at room().
    Pointer commit(qsizetype units)
    {
        m_next[units] = Unit(0);
        --m_spareRefs; // handed to the text
        Pointer out(m_header, m_next, units);
        m_next += units + 1;
        m_left -= units + 1;
        return out;
    }

private:
    // Gives back the spare references and the blocks' own.
    void retire()
    {
        if (!m_header)
            return;
        const int held = m_spareRefs + 1;
        if (m_header->ref_.fetchAndAddOrdered(-held) == held)
            QTypedArrayData<Unit>::deallocate(m_header);
        m_header = nullptr;
        m_left = 0;
    }

    QTypedArrayData<Unit> *m_header = nullptr;
    Unit *m_next = nullptr;
    qsizetype m_left = 0;
    int m_spareRefs = 0;
};

// The texts of one list decode are written one after another into shared
// blocks instead of one allocation each: a catalogue of 100,000 movies makes
// about 3,000 allocations instead of 300,000, with no per-text header.
// Compact texts that are Latin-1 go to blocks of bytes.
class TextArena {
public:
    static constexpr qsizetype kOwnAllocation = ArenaBlocks<char16_t>::kOwnAllocation;

    // UTF-8 that simdjson has checked. An escape can still spell a lone
    // surrogate, which is not UTF-8: such texts, and long ones, go through
    // utf8Text like every other decode.
    QString text(std::string_view utf8)
    {
        if (utf8.empty())
            return QString::fromLatin1("", 0); // empty, not null, as utf8Text gives
        if (qsizetype(utf8.size()) >= kOwnAllocation)
            return utf8Text(utf8);
        char16_t *out = m_utf16.room(qsizetype(utf8.size()));
        const qsizetype units = convert(utf8, out);
        if (units < 0)
            return utf8Text(utf8);
        return QString(QStringPrivate(m_utf16.commit(units)));
    }

    // The same text, in one byte per character when it is Latin-1.
    CompactText compact(std::string_view utf8)
    {
        if (utf8.empty())
            return CompactText::fromLatin1(QByteArray("", 0));
        if (qsizetype(utf8.size()) >= kOwnAllocation) {
            QByteArray bytes(qsizetype(utf8.size()), Qt::Uninitialized);
            const qsizetype length = toLatin1(utf8, bytes.data());
            if (length < 0)
                return CompactText(utf8Text(utf8));
            bytes.truncate(length);
            return CompactText::fromLatin1(std::move(bytes));
        }
        char *out = m_latin1.room(qsizetype(utf8.size()));
        const qsizetype length = toLatin1(utf8, out);
        if (length < 0)
            return CompactText(text(utf8));
        return CompactText::fromLatin1(QByteArray(m_latin1.commit(length)));
    }

    // Text of another origin (number forms).
    QString copy(QStringView text)
    {
        char16_t *out = m_utf16.room(text.size());
        std::copy(text.utf16(), text.utf16() + text.size(), out);
        return QString(QStringPrivate(m_utf16.commit(text.size())));
    }

    QString latin1(std::string_view ascii)
    {
        char16_t *out = m_utf16.room(qsizetype(ascii.size()));
        for (char c : ascii)
            *out++ = char16_t(uchar(c));
        return QString(QStringPrivate(m_utf16.commit(qsizetype(ascii.size()))));
    }

private:
    // Valid UTF-8 to UTF-16 at out; -1 on a surrogate code point. A U+FEFF
    // at the start is part of the text and is kept.
    static qsizetype convert(std::string_view utf8, char16_t *out);
    // Valid UTF-8 to Latin-1 at out; -1 on a character past U+00FF.
    static qsizetype toLatin1(std::string_view utf8, char *out);

    ArenaBlocks<char16_t> m_utf16;
    ArenaBlocks<char> m_latin1;
};

} // namespace xtream::detail
