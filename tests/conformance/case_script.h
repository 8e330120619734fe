// Drawing cases shared by the GDI reference program and the conformance test: a plain text
// list of canvas calls, replayed on GDI under Wine and on our canvas.
//
//   case NAME [WIDTH HEIGHT]     starts a case on a black bitmap (32 x 32 unless given)
//   pen BBGGRR | brush BBGGRR    colour in hex, as TColor
//   rect X1 Y1 X2 Y2 | poly X Y X Y ... | move X Y | line X Y | pixel X Y BBGGRR
//   # comment, blank lines ignored
#pragma once

#include <istream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace conformance {

struct Op {
    std::string verb;
    std::vector<long> args;
};

struct Case {
    std::string name;
    int width = 32;
    int height = 32;
    std::vector<Op> ops;
};

inline std::vector<Case> ParseCases(std::istream& in) {
    std::vector<Case> cases;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        std::istringstream words(line);
        std::string verb;
        if (!(words >> verb) || verb[0] == '#') continue;
        auto fail = [&](const std::string& why) {
            throw std::runtime_error("line " + std::to_string(number) + ": " + why + ": " + line);
        };
        if (verb == "case") {
            Case c;
            if (!(words >> c.name)) fail("a case needs a name");
            if (words >> c.width >> c.height) {
                if (c.width <= 0 || c.height <= 0) fail("bad size");
            } else if (!words.eof()) {
                fail("bad size");
            }
            cases.push_back(c);
            continue;
        }
        if (cases.empty()) fail("drawing before the first case");
        Op op{verb, {}};
        const bool colour = verb == "pen" || verb == "brush";
        std::string word;
        std::size_t index = 0;
        while (words >> word) {
            const bool hex = colour || (verb == "pixel" && index == 2);
            std::size_t used = 0;
            long value = 0;
            try {
                value = std::stol(word, &used, hex ? 16 : 10);
            } catch (const std::exception&) {
                fail("not a number '" + word + "'");
            }
            if (used != word.size()) fail("not a number '" + word + "'");
            op.args.push_back(value);
            ++index;
        }
        const std::size_t n = op.args.size();
        const bool ok = (colour && n == 1) || (verb == "rect" && n == 4) || ((verb == "move" || verb == "line") && n == 2) ||
                        (verb == "pixel" && n == 3) || (verb == "poly" && n >= 4 && n % 2 == 0);
        if (!ok) fail("unknown call or wrong number of arguments");
        cases.back().ops.push_back(op);
    }
    return cases;
}

// Calls target.Pen(c), Brush(c), Rect(x1, y1, x2, y2), Poly(xy), Move(x, y), Line(x, y) and
// Pixel(x, y, c) for the case's calls in order.
template <typename Target>
void Replay(const Case& c, Target& target) {
    for (const Op& op : c.ops) {
        const auto& a = op.args;
        if (op.verb == "pen") target.Pen(a[0]);
        else if (op.verb == "brush") target.Brush(a[0]);
        else if (op.verb == "rect") target.Rect(a[0], a[1], a[2], a[3]);
        else if (op.verb == "poly") target.Poly(a);
        else if (op.verb == "move") target.Move(a[0], a[1]);
        else if (op.verb == "line") target.Line(a[0], a[1]);
        else if (op.verb == "pixel") target.Pixel(a[0], a[1], a[2]);
    }
}

}  // namespace conformance
