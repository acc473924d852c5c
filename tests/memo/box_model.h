// What a text box should hold after the user's and the program's edits, kept as a plain
// std::u16string, and a driver that makes random edits on a real box and the same edits on the model.
//
// The model knows only the rules the box promises: typed and pasted line breaks, in any spelling,
// become CR LF; every other unit is kept; SetText keeps every unit up to the first U+0000; ReplaceText
// keeps every unit. Where an edit lands is read from the box (SelStart, SelLength) just before it, so
// that the model never has to guess how Qt moves the caret; whether the selection itself is right is
// checked apart from that (in bounds, and a key never leaves the caret inside a unit pair).
#pragma once

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeySequence>
#include <QMimeData>
#include <QScrollBar>
#include <QString>
#include <QTest>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/ui/memo.h"
#include "platform/ui/qtstring.h"

namespace box_model {

// A key with its modifiers, and the name a failure shows it by.
struct NamedKey {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
};

using U16 = std::u16string;
using platform::TMemo;

inline QString Q(std::u16string_view s) {
    return platform::ToQString(s);
}

inline qsizetype Ssize(std::u16string_view s) {
    return static_cast<qsizetype>(s.size());
}

inline std::size_t Usize(qsizetype n) {
    return static_cast<std::size_t>(n);
}

// Units a person can read in a message: printable ASCII as itself, everything else as \uXXXX.
inline QString Show(std::u16string_view s, std::size_t from = 0, std::size_t count = 80) {
    QString out;
    const std::size_t end = std::min(s.size(), from + count);
    if (from > 0)
        out += QStringLiteral("…");
    for (std::size_t i = from; i < end; ++i) {
        const char16_t c = s[i];
        if (c >= 0x20 && c < 0x7F && c != u'\\')
            out += QChar(c);
        else
            out += QStringLiteral("\\u%1").arg(static_cast<unsigned>(c), 4, 16, QChar(u'0'));
    }
    if (end < s.size())
        out += QStringLiteral("…");
    return out;
}

// Where two texts first differ, with a little of both from there.
inline QString Difference(std::u16string_view expected, std::u16string_view got) {
    std::size_t i = 0;
    while (i < expected.size() && i < got.size() && expected[i] == got[i])
        ++i;
    const std::size_t from = i > 12 ? i - 12 : 0;
    return QStringLiteral(
               "lengths %1 (expected) and %2 (got), first difference at unit %3\n  expected: %4\n  got:      "
               "%5")
        .arg(expected.size())
        .arg(got.size())
        .arg(i)
        .arg(Show(expected, from, 40), Show(got, from, 40));
}

// A line break the user types or pastes, CR LF, a lone LF or a lone CR, becomes CR LF.
inline U16 UserBreaks(std::u16string_view s) {
    U16 out;
    out.reserve(s.size() + s.size() / 8);
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == u'\r' || s[i] == u'\n') {
            if (s[i] == u'\r' && i + 1 < s.size() && s[i + 1] == u'\n')
                ++i;
            out += u"\r\n";
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

inline bool IsHigh(char16_t c) {
    return c >= 0xD800 && c < 0xDC00;
}
inline bool IsLow(char16_t c) {
    return c >= 0xDC00 && c < 0xE000;
}

// Whether `p` falls between two units that are one thing to the user: CR LF or a surrogate pair.
inline bool InsidePair(std::u16string_view t, std::size_t p) {
    if (p == 0 || p >= t.size())
        return false;
    return (t[p - 1] == u'\r' && t[p] == u'\n') || (IsHigh(t[p - 1]) && IsLow(t[p]));
}

// The units one Backspace or Delete removes with nothing selected: CR LF or a surrogate pair whole,
// else one. (The texts made here hold no combining marks, so a character is never longer.)
inline std::size_t UnitsBefore(std::u16string_view t, std::size_t caret) {
    if (caret == 0)
        return 0;
    return caret >= 2 && InsidePair(t, caret - 1) ? 2 : 1;
}
inline std::size_t UnitsAfter(std::u16string_view t, std::size_t caret) {
    if (caret >= t.size())
        return 0;
    return InsidePair(t, caret + 1) ? 2 : 1;
}

// The text of a box, and the texts it held since its undo history last started, for undo and redo.
struct BoxModel {
    U16 text;
    std::vector<U16> states{U16()};
    std::size_t current = 0;

    void Reset(U16 t) {
        text = std::move(t);
        states.assign(1, text);
        current = 0;
    }
    // After an edit that the box records for undo.
    void Edited() {
        states.resize(current + 1);
        states.push_back(text);
        ++current;
    }
    // The program's SetText: nothing at all happens when the text is already there.
    void Set(U16 t) {
        if (t != text)
            Reset(std::move(t));
    }
};

// Watches a box's change events: each must say truly what changed since the one before it.
struct ChangeWatch {
    TMemo* memo = nullptr;
    U16 seen;
    std::vector<U16> texts;  // Text() at every event since the last Take
    QStringList problems;

    void Attach(TMemo* m) {
        memo = m;
        seen = m->Text();
        texts.clear();
        problems.clear();
    }
    void Event() {
        U16 now = memo->Text();
        const TMemo::TChange c = memo->LastChange();
        const auto oldLength = Ssize(seen), newLength = Ssize(now);
        bool sound = c.OldLength == oldLength && c.Head >= 0 && c.Tail >= 0 &&
                     c.Head + c.Tail <= std::min(oldLength, newLength);
        if (sound) {
            const std::size_t head = Usize(c.Head), tail = Usize(c.Tail);
            sound = std::u16string_view(now).substr(0, head) == std::u16string_view(seen).substr(0, head) &&
                    std::u16string_view(now).substr(now.size() - tail) ==
                        std::u16string_view(seen).substr(seen.size() - tail);
        }
        if (!sound && problems.size() < 5) {
            problems << QStringLiteral(
                            "LastChange() says head %1, tail %2, old length %3 for a change from %4 to %5")
                            .arg(c.Head)
                            .arg(c.Tail)
                            .arg(c.OldLength)
                            .arg(Difference(seen, now), QString());
        }
        seen = now;
        texts.push_back(std::move(now));
    }
    std::vector<U16> Take() { return std::exchange(texts, {}); }
};

inline void KeyCombination(QWidget* w, QKeySequence::StandardKey key) {
    const QList<QKeySequence> bindings = QKeySequence::keyBindings(key);
    const QKeyCombination c = bindings.first()[0];
    QTest::keyClick(w, c.key(), c.keyboardModifiers());
}

// One key event that carries `units` as its text, as a keyboard layout or an input method sends it.
inline void TypeUnits(QWidget* w, std::u16string_view units) {
    const char16_t c = units.front();
    const Qt::Key key = units.size() == 1 && c > 0x20 && c < 0x7F
                            ? static_cast<Qt::Key>(QChar(c).toUpper().unicode())
                        : c == u' ' ? Qt::Key_Space
                                    : Qt::Key_unknown;
    QTest::sendKeyEvent(QTest::Click, w, key, Q(units), Qt::NoModifier);
}

// Types `text` key by key: a line break in any spelling is Return, everything else key text.
inline void TypeText(QWidget* w, std::u16string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'\r' || text[i] == u'\n') {
            if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            QTest::keyClick(w, Qt::Key_Return);
        } else if (IsHigh(text[i]) && i + 1 < text.size() && IsLow(text[i + 1])) {
            TypeUnits(w, text.substr(i, 2));
            ++i;
        } else {
            TypeUnits(w, text.substr(i, 1));
        }
    }
}

inline void SetClipboard(std::u16string_view text) {
    auto* data = new QMimeData;
    data->setText(Q(text));
    QGuiApplication::clipboard()->setMimeData(data);
}

inline U16 ClipboardText() {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    return data == nullptr ? U16() : data->text().toStdU16String();
}

// The units worth trying one by one: those Qt's document treats specially, and their neighbours.
inline constexpr char16_t kOddUnits[] = {0x2028, 0x2029, 0xFDD0, 0xFDD1, 0x0085, 0xFEFF,
                                         0x00A0, 0x0000, 0x00E9, 0x6F22, 0xFFFF, 0xFFFE};

// What the driver may do to a box, so that the window's tests can leave out what makes no sense there.
struct Abilities {
    bool programEdits = true;      // SetText and ReplaceText
    bool references = false;       // typed and pasted text is mostly references, for decoding
    std::size_t maxUnits = 40000;  // a longer text is set afresh
    bool shortLines = false;       // texts, pastes and set texts are mostly many short lines
};

// Makes random edits on a real box and the same edits on its model. Every method leaves a line in
// the log, the last of which are shown when a check fails.
class Driver {
  public:
    Driver(std::uint64_t seed, Abilities abilities) : rng_(seed), abilities_(abilities) {}

    std::deque<QString>& Log() { return log_; }
    QString RecentLog() const {
        QString out;
        for (const QString& line : log_)
            out += QStringLiteral("\n    ") + line;
        return out;
    }

    std::uint64_t Below(std::uint64_t n) { return n == 0 ? 0 : rng_() % n; }
    bool Chance(int percent) { return Below(100) < static_cast<std::uint64_t>(percent); }

    // A text to start from or to set: long lines (held in several pieces) among short ones.
    U16 RandomDocument() {
        if (abilities_.shortLines && Chance(80))
            return ShortLines(200 + Below(1500));
        U16 t;
        const std::uint64_t parts = 2 + Below(5);
        for (std::uint64_t i = 0; i < parts; ++i) {
            t += Chance(50) ? LongRun() : Snippet();
            t += Break();
        }
        return t;
    }

    // One random action on `memo`; false when the action found the box in a state it cannot be
    // judged from (the reason is in `problem`).
    bool Step(TMemo* memo, BoxModel& model, QString& problem) {
        if (model.text.size() > abilities_.maxUnits && abilities_.programEdits) {
            U16 t = RandomDocument();
            Note(QStringLiteral("SetText(%1 units), the text having grown long").arg(t.size()));
            memo->SetText(t);
            model.Set(t.substr(0, t.find(u'\0')));
            return true;
        }
        const qsizetype start = memo->SelStart(), length = memo->SelLength();
        const qsizetype size = Ssize(model.text);
        if (start < 0 || length < 0 || start + length > size) {
            problem =
                QStringLiteral("selection %1+%2 outside a text of %3 units").arg(start).arg(length).arg(size);
            return false;
        }
        const std::size_t s = Usize(start), l = Usize(length);
        const std::uint64_t r = Below(100);
        if (r < 26) {
            const U16 units = abilities_.references ? ReferenceSnippet() : Typeable();
            Note(QStringLiteral("at %1+%2 type %3").arg(start).arg(length).arg(Show(units)));
            // The first key replaces the selection, the others type on at the caret, each recorded for
            // undo (Qt may merge them into one step).
            std::size_t at = s, selected = l;
            for (const U16& key : Keys(units)) {
                TypeText(memo, key);
                const U16 typed = UserBreaks(key);
                model.text.replace(at, selected, typed);
                model.Edited();
                at += typed.size();
                selected = 0;
            }
        } else if (r < 31) {
            static const Qt::KeyboardModifiers kReturns[] = {Qt::NoModifier, Qt::ShiftModifier,
                                                             Qt::KeypadModifier};
            const Qt::KeyboardModifiers m = kReturns[Below(3)];
            Note(QStringLiteral("at %1+%2 Return (modifiers %3)").arg(start).arg(length).arg(m.toInt()));
            QTest::keyClick(memo, m.testFlag(Qt::KeypadModifier) ? Qt::Key_Enter : Qt::Key_Return, m);
            model.text.replace(s, l, u"\r\n");
            model.Edited();
        } else if (r < 39) {
            const bool back = Chance(50);
            Note(QStringLiteral("at %1+%2 %3").arg(start).arg(length).arg(back ? "Backspace" : "Delete"));
            QTest::keyClick(memo, back ? Qt::Key_Backspace : Qt::Key_Delete);
            if (l > 0) {
                model.text.erase(s, l);
                model.Edited();
            } else if (const std::size_t n = back ? UnitsBefore(model.text, s) : UnitsAfter(model.text, s);
                       n > 0) {
                model.text.erase(back ? s - n : s, n);
                model.Edited();
            }
        } else if (r < 45) {
            return MoveByKeys(memo, model, problem);
        } else if (r < 48) {
            // An input method's commit, which may first replace a few units around the caret. The
            // selection goes first, and the range counts from the caret in what is left; it counts in
            // the line it is shown, so it never ends inside a CR LF or a pair.
            U16 rest = model.text;
            rest.erase(s, l);
            const std::size_t back = std::min<std::uint64_t>(Below(4), s);
            const std::size_t ahead = Chance(25) ? std::min<std::size_t>(Below(5), rest.size() - s) : 0;
            std::size_t at = s + ahead - back;
            std::size_t length = std::min<std::size_t>(Below(4), rest.size() - at);
            if (InsidePair(rest, at) || InsidePair(rest, at + length)) {
                at = s;
                length = 0;
            }
            const auto from = static_cast<qsizetype>(at) - start;
            const U16 commit = Chance(70) ? Typeable() : Snippet();
            Note(QStringLiteral("at %1+%2 an input method replaces %3+%4 by %5")
                     .arg(start)
                     .arg(l)
                     .arg(from)
                     .arg(length)
                     .arg(Show(commit)));
            QInputMethodEvent event(QString(), {});
            event.setCommitString(Q(commit), static_cast<int>(from), static_cast<int>(length));
            QCoreApplication::sendEvent(memo, &event);
            rest.replace(at, length, UserBreaks(commit));
            model.text = std::move(rest);
            model.Edited();
        } else if (r < 53) {
            return MoveByMouse(memo, model, problem);
        } else if (r < 62) {
            const std::size_t from = Position(model.text);
            const std::size_t to = Chance(30) ? from : Position(model.text);
            const std::size_t a = std::min(from, to), b = std::max(from, to);
            Note(QStringLiteral("SetSel(%1, %2)").arg(a).arg(b - a));
            memo->SetSel(static_cast<qsizetype>(a), static_cast<qsizetype>(b - a));
            if (a == b && memo->SelLength() != 0) {
                problem = QStringLiteral("SetSel(%1, 0) selected %2 units").arg(a).arg(memo->SelLength());
                return false;
            }
            if (!InsidePair(model.text, a) && !InsidePair(model.text, b) &&
                (memo->SelStart() != static_cast<qsizetype>(a) ||
                 memo->SelLength() != static_cast<qsizetype>(b - a))) {
                problem = QStringLiteral("SetSel(%1, %2) left the selection at %3+%4")
                              .arg(a)
                              .arg(b - a)
                              .arg(memo->SelStart())
                              .arg(memo->SelLength());
                return false;
            }
        } else if (r < 70) {
            const bool cut = Chance(50);
            Note(QStringLiteral("at %1+%2 %3").arg(start).arg(length).arg(cut ? "Cut" : "Copy"));
            SetClipboard(u"<nothing copied>");
            KeyCombination(memo, cut ? QKeySequence::Cut : QKeySequence::Copy);
            if (l > 0) {
                const U16 copied = ClipboardText();
                const U16 selected = model.text.substr(s, l);
                if (copied != selected) {
                    problem = QStringLiteral("the clipboard does not hold the selected units: ") +
                              Difference(selected, copied);
                    return false;
                }
                if (cut) {
                    model.text.erase(s, l);
                    model.Edited();
                }
            }
        } else if (r < 80) {
            // Now and then the clipboard keeps what was copied last, which goes back in as it was.
            const U16 held = ClipboardText();
            const bool fresh = Chance(75) || held.empty() || held == u"<nothing copied>";
            const U16 clip = fresh ? (abilities_.references ? ReferencePaste() : PasteText()) : held;
            Note(QStringLiteral("at %1+%2 paste %3 (%4 units)")
                     .arg(start)
                     .arg(length)
                     .arg(Show(clip))
                     .arg(clip.size()));
            if (fresh)
                SetClipboard(clip);
            KeyCombination(memo, QKeySequence::Paste);
            model.text.replace(s, l, UserBreaks(clip));
            model.Edited();
        } else if (r < 86) {
            Note(QStringLiteral("Undo"));
            KeyCombination(memo, QKeySequence::Undo);
            return Undone(memo, model, problem);
        } else if (r < 90) {
            Note(QStringLiteral("Redo"));
            KeyCombination(memo, QKeySequence::Redo);
            return Redone(memo, model, problem);
        } else if (r < 94 && abilities_.programEdits) {
            // Often a small change of the text already there, as the conversion makes.
            U16 t = Chance(40) ? RandomDocument() : Mutated(model.text);
            Note(QStringLiteral("SetText(%1 units: %2)").arg(t.size()).arg(Show(t, 0, 40)));
            if (Chance(50))
                memo->SetText(t);
            else
                memo->SetText(Q(t));
            model.Set(t.substr(0, t.find(u'\0')));
        } else if (r < 99 && abilities_.programEdits) {
            const std::size_t from = Position(model.text);
            const std::size_t to = std::min(model.text.size(), from + Below(Chance(20) ? 9000 : 40));
            U16 with = Chance(30) ? LongRun() : Snippet();
            Note(QStringLiteral("ReplaceText(%1, %2, %3 units: %4)")
                     .arg(from)
                     .arg(to)
                     .arg(with.size())
                     .arg(Show(with, 0, 40)));
            memo->ReplaceText(static_cast<qsizetype>(from), static_cast<qsizetype>(to), with);
            U16 t = model.text;
            t.replace(from, to - from, with);
            model.Set(std::move(t));
        } else {
            Note(QStringLiteral("Select all"));
            KeyCombination(memo, QKeySequence::SelectAll);
            if (memo->SelStart() != 0 || memo->SelLength() != size) {
                problem = QStringLiteral("Select all selected %1+%2 of %3 units")
                              .arg(memo->SelStart())
                              .arg(memo->SelLength())
                              .arg(size);
                return false;
            }
        }
        return true;
    }

    void Note(QString line) {
        log_.push_back(QStringLiteral("%1: ").arg(step_++) + line);
        if (log_.size() > 14)
            log_.pop_front();
    }

    // `text` cut into what one key types: CR LF, a surrogate pair, or one unit.
    static std::vector<U16> Keys(std::u16string_view text) {
        std::vector<U16> keys;
        for (std::size_t i = 0; i < text.size();) {
            const std::size_t n = InsidePair(text, i + 1) ? 2 : 1;
            keys.emplace_back(text.substr(i, n));
            i += n;
        }
        return keys;
    }

    bool Undone(TMemo* memo, BoxModel& model, QString& problem) {
        const U16 now = memo->Text();
        if (model.current == 0) {
            if (now != model.text) {
                problem = QStringLiteral("undo with nothing to undo changed the text: ") +
                          Difference(model.text, now);
                return false;
            }
            return true;
        }
        for (std::size_t k = model.current; k-- > 0;) {
            if (model.states[k] == now) {
                model.current = k;
                model.text = now;
                return true;
            }
        }
        problem = QStringLiteral("undo gave a text the box never held (compared with the last one): ") +
                  Difference(model.states[model.current - 1], now);
        return false;
    }

    bool Redone(TMemo* memo, BoxModel& model, QString& problem) {
        const U16 now = memo->Text();
        if (model.current + 1 == model.states.size()) {
            if (now != model.text) {
                problem = QStringLiteral("redo with nothing to redo changed the text: ") +
                          Difference(model.text, now);
                return false;
            }
            return true;
        }
        for (std::size_t k = model.current + 1; k < model.states.size(); ++k) {
            if (model.states[k] == now) {
                model.current = k;
                model.text = now;
                return true;
            }
        }
        problem = QStringLiteral("redo gave a text the box never held (compared with the next one): ") +
                  Difference(model.states[model.current + 1], now);
        return false;
    }

    bool MoveByKeys(TMemo* memo, BoxModel& model, QString& problem) {
        static const NamedKey kMoves[] = {
            {"Left", Qt::Key_Left, Qt::NoModifier},
            {"Right", Qt::Key_Right, Qt::NoModifier},
            {"Up", Qt::Key_Up, Qt::NoModifier},
            {"Down", Qt::Key_Down, Qt::NoModifier},
            {"Home", Qt::Key_Home, Qt::NoModifier},
            {"End", Qt::Key_End, Qt::NoModifier},
            {"Ctrl+Left", Qt::Key_Left, Qt::ControlModifier},
            {"Ctrl+Right", Qt::Key_Right, Qt::ControlModifier},
            {"Ctrl+Home", Qt::Key_Home, Qt::ControlModifier},
            {"Ctrl+End", Qt::Key_End, Qt::ControlModifier},
            {"PageDown", Qt::Key_PageDown, Qt::NoModifier},
            {"PageUp", Qt::Key_PageUp, Qt::NoModifier},
        };
        const NamedKey& move = kMoves[Below(std::size(kMoves))];
        const bool select = Chance(55);
        const bool arrow = move.key == Qt::Key_Left || move.key == Qt::Key_Right;
        const int times =
            arrow && move.modifiers == Qt::NoModifier ? 1 + static_cast<int>(Below(Chance(20) ? 40 : 4)) : 1;
        // A selection SetSel began inside a pair keeps that end where it was.
        const bool cleanBefore = !InsidePair(model.text, Usize(memo->SelStart())) &&
                                 !InsidePair(model.text, Usize(memo->SelStart() + memo->SelLength()));
        Note(QStringLiteral("from %1+%2 %3%4 x%5")
                 .arg(memo->SelStart())
                 .arg(memo->SelLength())
                 .arg(select ? "Shift+" : "")
                 .arg(move.name)
                 .arg(times));
        for (int i = 0; i < times; ++i)
            QTest::keyClick(memo, move.key, move.modifiers | (select ? Qt::ShiftModifier : Qt::NoModifier));
        const qsizetype start = memo->SelStart(), length = memo->SelLength();
        const qsizetype size = Ssize(model.text);
        if (start < 0 || length < 0 || start + length > size) {
            problem = QStringLiteral("the keys left the selection at %1+%2 in a text of %3 units")
                          .arg(start)
                          .arg(length)
                          .arg(size);
            return false;
        }
        if (cleanBefore &&
            (InsidePair(model.text, Usize(start)) || InsidePair(model.text, Usize(start + length)))) {
            problem =
                QStringLiteral("the keys left the selection %1+%2 inside a CR LF or a surrogate pair: %3")
                    .arg(start)
                    .arg(length)
                    .arg(Show(model.text, Usize(std::max<qsizetype>(0, start - 4)), 8));
            return false;
        }
        // Ctrl+Home and Ctrl+End go to the ends of the text, whatever the pieces.
        if (move.key == Qt::Key_Home && move.modifiers == Qt::ControlModifier && !select &&
            (start != 0 || length != 0)) {
            problem = QStringLiteral("Ctrl+Home left the caret at %1+%2").arg(start).arg(length);
            return false;
        }
        if (move.key == Qt::Key_End && move.modifiers == Qt::ControlModifier && !select &&
            (start != size || length != 0)) {
            problem = QStringLiteral("Ctrl+End left the caret at %1+%2 of %3 units")
                          .arg(start)
                          .arg(length)
                          .arg(size);
            return false;
        }
        return true;
    }

    // A click, a Shift+click or a double click somewhere in the box, now and then after scrolling: where
    // the caret lands is Qt's affair, but it must be a place in the text, and a click selects nothing.
    bool MoveByMouse(TMemo* memo, BoxModel& model, QString& problem) {
        QScrollBar* bar = memo->verticalScrollBar();
        if (Chance(30) && bar->maximum() > 0) {
            const int value = static_cast<int>(Below(static_cast<std::uint64_t>(bar->maximum()) + 1));
            Note(QStringLiteral("scroll to %1 of %2").arg(value).arg(bar->maximum()));
            bar->setValue(value);
        }
        const QSize area = memo->viewport()->size();
        const QPoint at(static_cast<int>(Below(static_cast<std::uint64_t>(std::max(1, area.width())))),
                        static_cast<int>(Below(static_cast<std::uint64_t>(std::max(1, area.height())))));
        const std::uint64_t kind = Below(4);
        Note(QStringLiteral("from %1+%2 %3 at %4,%5")
                 .arg(memo->SelStart())
                 .arg(memo->SelLength())
                 .arg(kind == 0   ? "Shift+click"
                      : kind == 1 ? "double click"
                                  : "click")
                 .arg(at.x())
                 .arg(at.y()));
        // A Shift+click keeps the anchor, which SetSel may have put inside a pair.
        const bool cleanBefore = !InsidePair(model.text, Usize(memo->SelStart())) &&
                                 !InsidePair(model.text, Usize(memo->SelStart() + memo->SelLength()));
        // A click soon after a double click nearby is a triple click, which selects a line.
        const bool tripleClick =
            doubleClicked_.isValid() && doubleClicked_.elapsed() < 2 * QApplication::doubleClickInterval();
        if (kind == 0) {
            QTest::mouseClick(memo->viewport(), Qt::LeftButton, Qt::ShiftModifier, at);
        } else if (kind == 1) {
            QTest::mouseDClick(memo->viewport(), Qt::LeftButton, Qt::NoModifier, at);
            doubleClicked_.start();
        } else {
            QTest::mouseClick(memo->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        }
        const qsizetype start = memo->SelStart(), length = memo->SelLength();
        const bool pairsChecked = cleanBefore || kind != 0;
        if (start < 0 || length < 0 || start + length > Ssize(model.text) ||
            (pairsChecked &&
             (InsidePair(model.text, Usize(start)) || InsidePair(model.text, Usize(start + length)))) ||
            (kind >= 2 && length != 0 && !tripleClick)) {
            problem = QStringLiteral("the mouse left the selection at %1+%2 in a text of %3 units")
                          .arg(start)
                          .arg(length)
                          .arg(model.text.size());
            return false;
        }
        return true;
    }

    // A place in the text, often near where a long line is cut into pieces or near a line break.
    std::size_t Position(const U16& t) {
        const std::uint64_t r = Below(10);
        if (r < 4) {
            std::vector<std::size_t> cuts;
            std::size_t lineStart = 0;
            for (std::size_t i = 0; i <= t.size(); ++i) {
                if (i == t.size() || t[i] == u'\r' || t[i] == u'\n') {
                    for (std::size_t at = lineStart + TMemo::kPieceUnits; at < i; at += TMemo::kPieceUnits)
                        cuts.push_back(at);
                    lineStart = i + 1;
                }
            }
            if (!cuts.empty()) {
                // One draw after the other: the order of a binary operator's operands is the
                // compiler's, and a seed must give the same edits with every compiler.
                const std::size_t cut = cuts[Below(cuts.size())];
                const std::size_t at = cut - Below(300);
                return std::min(at, t.size());
            }
        } else if (r < 6) {
            std::vector<std::size_t> breaks;
            for (std::size_t i = 0; i < t.size(); ++i) {
                if (t[i] == u'\r' || t[i] == u'\n' || t[i] == 0x2029 || t[i] == 0xFDD0 || t[i] == 0xFDD1)
                    breaks.push_back(i);
            }
            if (!breaks.empty()) {
                const std::size_t at = breaks[Below(breaks.size())];
                return std::min(t.size(), at + Below(4));
            }
        }
        return Below(t.size() + 1);
    }

    U16 Typeable() {
        const std::uint64_t r = Below(100);
        if (r < 55) {
            static const char16_t kAscii[] = u"abcxyzABC019 ;&#.,-_/";
            U16 t;
            const std::uint64_t n = 1 + Below(6);
            for (std::uint64_t i = 0; i < n; ++i)
                t.push_back(kAscii[Below(std::size(kAscii) - 1)]);
            return t;
        }
        if (r < 65)
            return Chance(50) ? U16(u"\U0001F600") : U16(u"\U00010437");
        return U16(1, kOddUnits[Below(std::size(kOddUnits))]);
    }

    U16 Break() {
        static const char16_t* const kBreaks[] = {u"\r\n",   u"\r\n",   u"\n",     u"\r",
                                                  u"\u2029", u"\uFDD0", u"\uFDD1", u"\u2028"};
        return kBreaks[Below(std::size(kBreaks))];
    }

    U16 Snippet() {
        U16 t;
        const std::uint64_t n = 1 + Below(8);
        for (std::uint64_t i = 0; i < n; ++i) {
            const std::uint64_t r = Below(100);
            if (r < 50)
                t += Typeable();
            else if (r < 70)
                t += Break();
            else if (r < 74)
                t.push_back(static_cast<char16_t>(0xD800 + Below(0x800)));  // a lone surrogate
            else
                t += u" word";
        }
        return t;
    }

    // A line longer than a piece: a run with places to cut (";", spaces) or none at all, odd units in it.
    U16 LongRun() {
        const std::size_t n = 4000 + Below(6000);
        U16 t;
        const std::uint64_t kind = Below(3);
        while (t.size() < n) {
            if (kind == 0)
                t += u"&#120;";
            else if (kind == 1)
                t.push_back(u'x');
            else
                t += Chance(90) ? U16(u"ab ") : Typeable();
        }
        return t;
    }

    // Many short lines, mostly joined by CR LF, now and then by another break or with a U+2028 or a
    // long line among them, so that short lines meet every kind of neighbour.
    U16 ShortLines(std::uint64_t lines) {
        U16 t;
        for (std::uint64_t i = 0; i < lines; ++i) {
            const std::uint64_t r = Below(100);
            if (r < 3)
                t += LongRun();
            else if (r < 8)
                t += Snippet();
            else if (r < 12)
                t += u"a\u2028b";
            else
                t += U16(Below(30), static_cast<char16_t>(u'a' + Below(26)));
            t += Chance(93) ? U16(u"\r\n") : Break();
        }
        return t;
    }

    U16 PasteText() {
        if (abilities_.shortLines && Chance(30))
            return ShortLines(1 + Below(Chance(20) ? 600 : 20));
        if (!Chance(15))
            return Snippet();
        U16 t = LongRun();
        return t + Snippet();
    }

    U16 Mutated(const U16& t) {
        if (t.empty())
            return Snippet();
        U16 out = t;
        const std::size_t at = Position(out);
        const std::size_t n =
            std::min(out.size() - at, static_cast<std::size_t>(Below(Chance(20) ? 6000 : 12)));
        out.replace(at, n, Chance(70) ? Snippet() : U16());
        return out;
    }

    // For decoding: pieces of references, whole or cut, and now and then one that abandons the
    // conversion or is a bad number.
    U16 ReferenceSnippet() {
        static const char16_t* const kPieces[] = {
            u"&#65;",    u"&#66;",  u"&#13;",  u"&#10;",    u"&#13;&#10;", u"&#8233;", u"&#64976;",
            u"&#64977;", u"&#0;",   u"&#133;", u"&#65279;", u"&#160;",     u"&#8232;", u"&#55357;&#56832;",
            u"&#55357;", u"&#x41;", u"&# 66;", u"&#",       u"6",          u";",       u"x",
            u" ",        u"\r\n",   u"&#;",    u"&#6x;"};
        const std::uint64_t r = Below(1000);
        const std::size_t last = std::size(kPieces) - (r < 15 ? 0 : r < 30 ? 1 : 2);  // rarely the last two
        return kPieces[Below(last)];
    }

    U16 ReferencePaste() {
        U16 t;
        if (Chance(15)) {
            const std::uint64_t n = 700 + Below(1200);
            for (std::uint64_t i = 0; i < n; ++i)
                t += Chance(95) ? u"&#" + NumberText(ReferenceNumber()) + u";" : ReferenceSnippet();
            return t;
        }
        const std::uint64_t n = 1 + Below(6);
        for (std::uint64_t i = 0; i < n; ++i)
            t += ReferenceSnippet();
        return t;
    }

    // Mostly printable ASCII, then the odd units, line breaks, surrogates, and numbers past 16 bits.
    std::uint64_t ReferenceNumber() {
        const std::uint64_t r = Below(100);
        if (r < 80)
            return 32 + Below(95);
        if (r < 88)
            return kOddUnits[Below(std::size(kOddUnits))];
        if (r < 94)
            return Chance(50) ? 13 : 10;
        if (r < 97)
            return 0xD800 + Below(0x800);
        return 65536 + 32 + Below(95);
    }

    static U16 NumberText(std::uint64_t v) {
        const std::string s = std::to_string(v);
        return U16(s.begin(), s.end());
    }

  private:
    std::mt19937_64 rng_;
    Abilities abilities_;
    std::deque<QString> log_;
    int step_ = 0;
    QElapsedTimer doubleClicked_;
};

}  // namespace box_model
