// `file` URIs and the local paths they name.
//
// A document the editor names by a `file` URI is read from the path the URI
// decodes to; a finding about a path is told back with the URI made from
// it. Only local files are handled: another scheme, or a `file` URI with a
// host other than "localhost", is an error value. Paths are byte strings:
// a decoded path may hold bytes that are not UTF-8, and making a URI
// percent-encodes every byte outside the unreserved characters and "/".
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace bv::lsp {

// Why a URI names no local path; the text says it in a few words.
struct UriError {
  std::string message;
};

// The absolute path a `file` URI names: scheme and authority removed, query
// and fragment dropped, percent escapes decoded. Errors: another scheme, a
// remote host, a path that is not absolute, a malformed escape, and an
// escape of the NUL byte, which no path can hold.
std::expected<std::string, UriError> path_from_uri(std::string_view uri);

// The `file` URI of an absolute path ("file:///..."). Error: a relative or
// empty path, or one holding a NUL byte.
std::expected<std::string, UriError> uri_from_path(std::string_view path);

}  // namespace bv::lsp
