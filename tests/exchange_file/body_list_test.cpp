#include "exchange_file/body_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace p21dedup {
namespace {

// The same bytes at the same place: a body is a view, never a copy.
void expect_views(const BodyList& list, const std::vector<std::string_view>& expected) {
  ASSERT_EQ(list.size(), expected.size());
  for (size_t row = 0; row < expected.size(); ++row) {
    EXPECT_EQ(static_cast<const void*>(list[row].data()), static_cast<const void*>(expected[row].data())) << row;
    EXPECT_EQ(list[row].size(), expected[row].size()) << row;
  }
}

// Around the longest length that packs, an empty view, and one at an
// address beyond the packed bits (never read).
std::vector<std::string_view> views_of_every_kind(const std::string& text) {
  const std::string_view all(text);
  return {all.substr(0, 0),
          all.substr(3, 10),
          all.substr(0, 65534),
          all.substr(1, 65535),
          all.substr(2, 65536),
          all.substr(0, 70000),
          all.substr(5, 1),
          std::string_view(),
          std::string_view(reinterpret_cast<const char*>(uintptr_t{1} << 50), 3)};
}

TEST(BodyList, KeepsEveryViewAsGiven) {
  const std::string text(70000, 'x');
  const std::vector<std::string_view> views = views_of_every_kind(text);
  // Filled row by row as builders on several threads fill it: the bodies
  // that must go aside are put there afterwards.
  BodyList filled;
  filled.reserve(views.size(), 4);
  filled.resize(views.size());
  std::vector<size_t> aside;
  for (size_t row = 0; row < views.size(); ++row) {
    if (!filled.set_if_packed(row, views[row])) aside.push_back(row);
  }
  EXPECT_EQ(aside, (std::vector<size_t>{3, 4, 5, 8}));
  for (const size_t row : aside) filled.set(row, views[row]);
  expect_views(filled, views);

  BodyList pushed;
  for (const std::string_view view : views) pushed.push_back(view);
  expect_views(pushed, views);
  size_t row = 0;
  for (const std::string_view body : pushed) {
    EXPECT_EQ(static_cast<const void*>(body.data()), static_cast<const void*>(views[row].data())) << row;
    EXPECT_EQ(body.size(), views[row++].size());
  }
  EXPECT_EQ(row, views.size());
}

TEST(BodyList, SetNarrowAndCopyReplaceOnlyTheirRow) {
  const std::string text(200000, 'y');
  const std::string_view all(text);
  std::vector<std::string_view> views = views_of_every_kind(text);
  BodyList list;
  for (const std::string_view view : views) list.push_back(view);
  const struct {
    size_t row;
    std::string_view body;
  } sets[] = {
      {1, all.substr(100, 70000)},  // packed to aside
      {4, all.substr(7, 3)},        // aside to packed
      {5, all.substr(9, 100000)},   // aside to aside
      {1, all.substr(0, 80000)},    // aside again
      {6, all.substr(0, 0)},
  };
  for (const auto& s : sets) {
    list.set(s.row, s.body);
    views[s.row] = s.body;
    expect_views(list, views);
  }
  for (const size_t row : {1, 2, 3, 5, 6}) {
    list.shorten(row, views[row].size() / 2);
    views[row] = views[row].substr(0, views[row].size() / 2);
    expect_views(list, views);
  }
  // From aside or packed, narrowed to the middle of the body.
  for (const size_t row : {1, 2, 3}) {
    list.narrow(row, 1, views[row].size() - 2);
    views[row] = views[row].substr(1, views[row].size() - 2);
    expect_views(list, views);
  }
  list.copy_row(0, 1);
  views[0] = views[1];
  expect_views(list, views);
}

}  // namespace
}  // namespace p21dedup
