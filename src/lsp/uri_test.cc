#include "lsp/uri.h"

#include <gtest/gtest.h>

#include <string>

namespace bv::lsp {
namespace {

TEST(Uri, PathFromUri) {
  struct Case {
    const char* uri;
    const char* path;  // null: an error
  };
  const Case cases[] = {
      {"file:///home/me/a.py", "/home/me/a.py"},
      {"FILE:///x", "/x"},
      {"file://localhost/x/y", "/x/y"},
      {"file://LocalHost/x", "/x"},
      {"file:/x", "/x"},
      {"file:///with%20space/%C3%A9t%c3%a9.py", "/with space/\xC3\xA9t\xC3\xA9.py"},
      {"file:///percent%25sign", "/percent%sign"},
      {"file:///not-utf8-%FF", "/not-utf8-\xFF"},
      {"file:///a.py?query#fragment", "/a.py"},
      {"file:///a%3Fb.py", "/a?b.py"},
      {"file:///", "/"},
      {"untitled:Untitled-1", nullptr},
      {"https://example.org/a.py", nullptr},
      {"no scheme at all", nullptr},
      {"file://otherhost/share/a.py", nullptr},
      {"file://localhost", nullptr},
      {"file:relative/a.py", nullptr},
      {"file:///bad%2", nullptr},
      {"file:///bad%zz", nullptr},
      {"file:///nul%00byte", nullptr},
  };
  for (const Case& c : cases) {
    const auto path = path_from_uri(c.uri);
    if (c.path) {
      ASSERT_TRUE(path.has_value()) << c.uri << ": " << path.error().message;
      EXPECT_EQ(*path, c.path) << c.uri;
    } else {
      EXPECT_FALSE(path.has_value()) << c.uri << " gave " << *path;
    }
  }
}

TEST(Uri, UriFromPathAndBack) {
  struct Case {
    std::string path;
    std::string uri;
  };
  const Case cases[] = {
      {"/home/me/a.py", "file:///home/me/a.py"},
      {"/a b/c#d?e%f", "file:///a%20b/c%23d%3Fe%25f"},
      {"/\xC3\xA9t\xC3\xA9", "file:///%C3%A9t%C3%A9"},
      {"/raw\xFF", "file:///raw%FF"},
      {"/~user/x-y_z.py", "file:///~user/x-y_z.py"},
  };
  for (const Case& c : cases) {
    const auto uri = uri_from_path(c.path);
    ASSERT_TRUE(uri.has_value()) << c.path;
    EXPECT_EQ(*uri, c.uri);
    EXPECT_EQ(path_from_uri(*uri).value(), c.path);
  }
  EXPECT_FALSE(uri_from_path("relative/a.py").has_value());
  EXPECT_FALSE(uri_from_path("").has_value());
  EXPECT_FALSE(uri_from_path(std::string("/a\0b", 4)).has_value());
}

}  // namespace
}  // namespace bv::lsp
