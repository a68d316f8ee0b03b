// Object text: the cells, row by row, written as runs of 'o' and 'b',
// rows ended by '$' and the pattern by '!'.
#include "plane/object_text.h"

namespace cyclomat {

namespace {

constexpr size_t kLineWidth = 70;

struct RleWriter {
  std::string text;
  size_t lineLength = 0;
};

void addRun(RleWriter* writer, long count, char tag) {
  std::string token = count > 1 ? std::to_string(count) + tag : std::string(1, tag);
  if (writer->lineLength + token.size() > kLineWidth) {
    writer->text += '\n';
    writer->lineLength = 0;
  }
  writer->text += token;
  writer->lineLength += token.size();
}

}  // namespace

std::string objectPatternText(const std::vector<CellPosition>& cells, int left, int top, int width, int height,
                              const std::string& rule) {
  RleWriter writer;
  writer.text = "x = " + std::to_string(width) + ", y = " + std::to_string(height) + ", rule = " + rule + "\n";
  long row = 0;
  long column = 0;
  size_t i = 0;
  while (i < cells.size()) {
    long y = static_cast<long>(cells[i].y) - top;
    if (y > row) {
      addRun(&writer, y - row, '$');
      row = y;
      column = 0;
    }
    long x = static_cast<long>(cells[i].x) - left;
    if (x > column) addRun(&writer, x - column, 'b');
    // A run of live cells side by side in the row.
    long run = 1;
    while (i + static_cast<size_t>(run) < cells.size() && cells[i + static_cast<size_t>(run)].y == cells[i].y &&
           cells[i + static_cast<size_t>(run)].x == cells[i].x + run) {
      ++run;
    }
    addRun(&writer, run, 'o');
    column = x + run;
    i += static_cast<size_t>(run);
  }
  addRun(&writer, 1, '!');
  writer.text += '\n';
  return writer.text;
}

}  // namespace cyclomat
