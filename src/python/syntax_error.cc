/*
 * Builds the human-readable text of a SyntaxError from its kind, with one switch over ErrorKind
 * that returns a fixed string for most kinds and formats the rest with fmt. The error's `text` and
 * `number` fields carry a different payload per kind: a bracket character, a literal's kind, a
 * keyword, a line number, a code point or a digit count. Two helpers assemble the longer messages,
 * one for an invalid character and one for a missing indented block. Any value the switch does not
 * match yields "invalid syntax".
 */
#include "python/syntax_error.h"

#include <fmt/format.h>

#include "python/parser.h"
#include "unicode/chars.h"

namespace bv::python {
namespace {

// Shows the code point both as the character itself and in hex padded to at least four digits. For
// example c = 0x20AC gives "U+20AC" and c = 0xA0 gives "U+00A0". The buffer holds four bytes, the
// longest UTF-8 sequence for one code point, and only the `len` bytes that encode_utf8 reports are
// printed.
std::string invalid_character(uint32_t c) {
  char utf8[4];
  const size_t len = unicode::encode_utf8(c, utf8);
  return fmt::format("invalid character '{}' (U+{:04X})", std::string_view(utf8, len), c);
}

std::string expected_indented_block(std::string_view keyword, uint32_t line) {
  std::string what;
  if (keyword == "def") {
    what = "function definition";
  } else if (keyword == "class") {
    what = "class definition";
  } else {
    what = fmt::format("'{}' statement", keyword);
  }
  return fmt::format("expected an indented block after {} on line {}", what, line);
}

}  // namespace

// Every case returns, so the result depends only on kind, text and number; what the last two mean
// is fixed separately for each kind below.
std::string SyntaxError::message() const {
  using enum ErrorKind;
  switch (kind) {
    case SourceTooLarge: return "source is too large";
    case NullByte: return "source code cannot contain null bytes";
    case InvalidUtf8: return "invalid UTF-8 in source";

    case UnexpectedEof: return "unexpected EOF while parsing";
    case CharacterAfterContinuation:
      return "unexpected character after line continuation character";
    case TooDeeplyIndented: return "too many levels of indentation";
    case UnindentMismatch: return "unindent does not match any outer indentation level";
    case InconsistentTabs: return "inconsistent use of tabs and spaces in indentation";
    case UnexpectedIndent: return "unexpected indent";

    // For both bracket faults, `text` holds the bracket itself, for example "(" gives "'(' was
    // never closed".
    case NeverClosed: return fmt::format("'{}' was never closed", text);
    case Unmatched: return fmt::format("unmatched '{}'", text);
    case MismatchedBracket:
      return fmt::format("closing parenthesis '{}' does not match opening parenthesis '{}'{}",
                         text.substr(0, 1), text.substr(1, 1),
                         number == 0 ? "" : fmt::format(" on line {}", number));
    case TooManyParentheses: return "too many nested parentheses";

    // Here `number` is a code point, not a count or a line.
    case InvalidCharacter: return invalid_character(number);
    // Only the hex form is printed, so the character itself does not appear in the message.
    case NonPrintableCharacter:
      return fmt::format("invalid non-printable character U+{:04X}", number);
    case InvalidUtf8InIdentifier: return "invalid UTF-8 in identifier";
    // `text` is the identifier that cannot be used as a name.
    case ConstantName: return fmt::format("identifier field can't represent '{}' constant", text);

    // `text` names the literal's kind and goes between "invalid" and "literal" unchanged.
    case InvalidLiteral: return fmt::format("invalid {} literal", text);
    // `number` holds the offending digit's character code, printed through a cast to char, and
    // `text` names the base. For example, number '9' and text "octal" give "invalid digit '9' in
    // octal literal".
    case InvalidDigit:
      return fmt::format("invalid digit '{}' in {} literal", static_cast<char>(number), text);
    case LeadingZeros:
      return "leading zeros in decimal integer literals are not permitted; use an 0o prefix for "
             "octal integers";
    // The limit printed is kMaxIntDigits from parser.h, and `number` is the literal's digit count.
    // check_number only calls check_long_number for tokens longer than that limit, so a literal of
    // 4301 digits is the shortest that can reach this case.
    case IntegerTooLong:
      return fmt::format(
          "Exceeds the limit ({} digits) for integer string conversion: value has {} digits; use "
          "sys.set_int_max_str_digits() to increase the limit - Consider hexadecimal for huge "
          "integer literals to avoid decimal conversion limits.",
          kMaxIntDigits, number);

    case IllegalUnicodeCharacter: return "(unicode error) illegal Unicode character";
    case InvalidBytesHexEscape: return "(value error) invalid \\x escape";
    case TruncatedHexEscape: return "(unicode error) truncated \\xXX escape";
    case TruncatedUnicodeEscape: return "(unicode error) truncated \\uXXXX escape";
    case TruncatedLongUnicodeEscape: return "(unicode error) truncated \\UXXXXXXXX escape";
    case MalformedNamedEscape: return "(unicode error) malformed \\N character escape";
    case UnknownCharacterName: return "(unicode error) unknown Unicode character name";
    case NonAsciiBytes: return "bytes can only contain ASCII literal characters";
    // `text` is placed directly before "string" with no space added, so an empty `text` gives
    // "unterminated string literal (detected at line N)". `number` is the line where the fault was
    // detected.
    case UnterminatedString:
      return fmt::format("unterminated {}string literal (detected at line {})", text, number);
    case UnterminatedTripleString:
      return fmt::format("unterminated triple-quoted {}string literal (detected at line {})", text,
                         number);
    case MixedBytes: return "cannot mix bytes and nonbytes literals";
    case MixedTemplate: return "cannot mix t-string literals with string or bytes literals";

    // The f-string kinds below take no payload except the invalid conversion, whose `text` is the
    // conversion character found.
    case TooManyNestedFStrings: return "too many nested f-strings or t-strings";
    case FStringExpectingBrace: return "f-string: expecting '}'";
    case FStringNewlineInSpec:
      return "f-string: newlines are not allowed in format specifiers for single quoted f-strings";
    case FStringNestedTooDeeply: return "f-string: expressions nested too deeply";
    case FStringSingleBrace: return "f-string: single '}' is not allowed";
    case FStringEmptyExpression: return "f-string: valid expression required before '}'";
    case FStringMissingConversion: return "f-string: missing conversion character";
    case FStringInvalidConversion:
      return fmt::format("f-string: invalid conversion character '{}': expected 's', 'r', or 'a'",
                         text);

    // The generic fault, which Parser::invalid_syntax and the default of Parser::expect both
    // report.
    case InvalidSyntax: return "invalid syntax";
    case MissingComma: return "invalid syntax. Perhaps you forgot a comma?";
    case NestedTooDeeply: return "expression is nested too deeply";
    // For CannotAssign, CannotDelete and NamedExprTarget, `text` comes from describe() through
    // bad_target or bad_named. A call as a target therefore reads "cannot assign to function
    // call", and a kind that describe() does not list reads "...to expression".
    case CannotAssign: return fmt::format("cannot assign to {}", text);
    case CannotDelete: return fmt::format("cannot delete {}", text);
    case NamedExprTarget: return fmt::format("cannot use assignment expressions with {}", text);
    case AssignToYield: return "assignment to yield expression not possible";
    case AssignInsteadOfEquals:
      return fmt::format("cannot assign to {} here. Maybe you meant '==' instead of '='?", text);
    // Raised by barry_operator once the barry_as_FLUFL import has set the parser's barry_ flag.
    case BarryNotEqual: return "with Barry as BDFL, use '<>' instead of '!='";
    case ExpectedElse: return "expected 'else' after 'if' expression";
    case DoubleStarredHere: return "cannot use double starred expression here";
    case StarredHere: return "cannot use starred expression here";
    case InvalidStar: return "Invalid star expression";
    case DeleteStarred: return "cannot delete starred";
    case DictUnpackingHere: return "cannot use dict unpacking here";
    case DictUnpackingInListComp: return "cannot use dict unpacking in list comprehension";
    case DictUnpackingInGenerator: return "cannot use dict unpacking in generator expression";
    case DictUnpackingInKey: return "cannot use dict unpacking in a dictionary key";
    case DictUnpackingInValue: return "cannot use dict unpacking in a dictionary value";
    case StarredInDictKey: return "cannot use a starred expression in a dictionary key";
    case StarredInDictValue: return "cannot use a starred expression in a dictionary value";
    case StarredConditional:
      return "invalid starred expression. Did you forget to wrap the conditional expression in "
             "parentheses?";
    case DoubleStarredConditional:
      return "invalid double starred expression. Did you forget to wrap the conditional expression "
             "in parentheses?";
    case UnpackElsePart: return "cannot unpack only part of a conditional expression";
    case DictUnpackElsePart:
      return "cannot use dict unpacking on only part of a conditional expression";
    case MissingColonAfterKey: return "':' expected after dictionary key";
    case MissingDictValue: return "expression expected after dictionary key and ':'";
    case MissingArgumentValue: return "expected argument value expression";
    case UnparenthesizedGenerator: return "Generator expression must be parenthesized";
    case AssignmentInArgument:
      return "expression cannot contain assignment, perhaps you meant \"==\"?";
    case PositionalAfterKeyword: return "positional argument follows keyword argument";
    case PositionalAfterKeywordUnpacking:
      return "positional argument follows keyword argument unpacking";
    case IterableAfterKeywordUnpacking:
      return "iterable argument unpacking follows keyword argument unpacking";
    // `text` is the called name, and it is used twice in the message.
    case MissingParentheses:
      return fmt::format("Missing parentheses in call to '{}'. Did you mean {}(...)?", text, text);

    case ExpectedColon: return "expected ':'";
    // `text` is the block's keyword and `number` is the line it stands on; both are passed to
    // expected_indented_block.
    case ExpectedIndentedBlock: return expected_indented_block(text, number);
    case AugAssignTarget:
      // `text` is the description of the illegal target, quoted.
      return fmt::format("'{}' is an illegal expression for augmented assignment", text);
    case AnnotatedTuple: return "only single target (not tuple) can be annotated";
    case AnnotatedList: return "only single target (not list) can be annotated";
    case AnnotationTarget: return "illegal target for annotation";
    case ExpectedImportNames: return "Expected one or more names after 'import'";
    case LazyFuture: return "lazy from __future__ import is not allowed";
    case LazyAfterModule: return "use 'lazy from ... ' instead of 'from ... lazy import'";
    case MissingRaiseException: return "did you forget an expression between 'raise' and 'from'?";
    case MissingRaiseCause: return "did you forget an expression after 'from'?";
    case CaseOutsideMatch: return "case statement must be inside match statement";
    case AssertNamedExpr: return "cannot use named expression without parentheses here";
    case WithTrailingComma: return "the last 'with' item has a trailing comma";
    case TrailingCommaInImport: return "trailing comma not allowed without surrounding parentheses";
    // `text` is the unknown feature name, printed without quotes.
    case UnknownFutureFeature: return fmt::format("future feature {} is not defined", text);
    case NotAChance: return "not a chance";
    case EmptyTypeParameters: return "Type parameter list cannot be empty";
    case BoundOnTypeVarTuple: return "cannot use bound with TypeVarTuple";
    case BoundOnParamSpec: return "cannot use bound with ParamSpec";
    case ExpectedParen: return "expected '('";
    case ParenthesizedParameters: return "Function parameters cannot be parenthesized";
    case ParenthesizedLambdaParameters:
      return "Lambda expression parameters cannot be parenthesized";
    case ParameterAfterVarKeyword: return "parameters cannot follow var-keyword parameter";
    case SlashTwice: return "/ may appear only once";
    case SlashAfterStar: return "/ must be ahead of *";
    case SlashFirst: return "at least one parameter must precede /";
    case StarTwice: return "* may appear only once";
    case VarPositionalDefault: return "var-positional parameter cannot have default value";
    case VarKeywordDefault: return "var-keyword parameter cannot have default value";
    case NamedAfterBareStar: return "named parameters must follow bare *";
    case NonDefaultAfterDefault:
      return "parameter without a default follows parameter with a default";
    case ExpectedExceptionTypes: return "expected one or more exception types";
    case MixedExcept: return "cannot have both 'except' and 'except*' on the same 'try'";
    case UnparenthesizedExceptionTypes:
      return "multiple exception types must be parenthesized when using 'as'";
    case ExpectedExceptOrFinally: return "expected 'except' or 'finally' block";

    // The pattern faults that follow take no payload.
    case ExpectedCase: return "expected 'case' block";
    case InvalidPatternTarget: return "invalid pattern target";
    case UnderscoreTarget: return "cannot use '_' as a target";
    case RealNumberRequired: return "real number required in complex literal";
    case ImaginaryNumberRequired: return "imaginary number required in complex literal";
    case PositionalPatternAfterKeyword: return "positional patterns follow keyword patterns";
    case DoubleStarNotLast:
      return "double star pattern must be the last (right-most) subpattern in the mapping pattern";
  }
  // Reached only when `kind` holds a value that no case above matches; it gives the same text as
  // InvalidSyntax.
  return "invalid syntax";
}

}  // namespace bv::python
