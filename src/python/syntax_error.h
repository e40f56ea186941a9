// The first fault the tokenizer or the parser finds in a text: what kind of
// fault, where, and the few things its message names. The message is worded
// as CPython's, and only when asked for: the parser decides by the kind.
#pragma once

#include <cstdint>
#include <string>

#include "common/types.h"

namespace bv::python {

// Each kind's message is given beside it; `text` and `number` say what the
// kinds with arguments fill in.
enum class ErrorKind : uint8_t {
  // The text as a whole.
  SourceTooLarge,  // source is too large
  NullByte,        // source code cannot contain null bytes
  InvalidUtf8,     // invalid UTF-8 in source

  // Lines and indentation.
  UnexpectedEof,               // unexpected EOF while parsing
  CharacterAfterContinuation,  // unexpected character after line continuation character
  TooDeeplyIndented,           // too many levels of indentation
  UnindentMismatch,            // unindent does not match any outer indentation level
  InconsistentTabs,            // inconsistent use of tabs and spaces in indentation
  UnexpectedIndent,            // unexpected indent

  // Brackets; `text` is the bracket.
  NeverClosed,  // '(' was never closed
  Unmatched,    // unmatched ')'
  // `text` is the closing bracket then the opening one; `number` is the
  // opening one's line when that is another line, else 0.
  MismatchedBracket,   // closing parenthesis ']' does not match opening parenthesis '(' [on line 3]
  TooManyParentheses,  // too many nested parentheses

  // Characters and names; `number` is the character's code point.
  InvalidCharacter,         // invalid character '€' (U+20AC)
  NonPrintableCharacter,    // invalid non-printable character U+0001
  InvalidUtf8InIdentifier,  // invalid UTF-8 in identifier
  // `text` is the constant.
  ConstantName,  // identifier field can't represent 'None' constant

  // Numbers; `text` is the literal's kind (decimal, hexadecimal, octal,
  // binary, imaginary).
  InvalidLiteral,  // invalid decimal literal
  // `number` is the digit.
  InvalidDigit,  // invalid digit '9' in octal literal
  LeadingZeros,  // leading zeros in decimal integer literals are not permitted; ...
  // `number` is the count of digits (N).
  IntegerTooLong,  // Exceeds the limit (4300 digits) ...: value has N digits; ...

  // Strings and bytes.
  IllegalUnicodeCharacter,     // (unicode error) illegal Unicode character
  InvalidBytesHexEscape,       // (value error) invalid \x escape
  TruncatedHexEscape,          // (unicode error) truncated \xXX escape
  TruncatedUnicodeEscape,      // (unicode error) truncated \uXXXX escape
  TruncatedLongUnicodeEscape,  // (unicode error) truncated \UXXXXXXXX escape
  MalformedNamedEscape,        // (unicode error) malformed \N character escape
  UnknownCharacterName,        // (unicode error) unknown Unicode character name
  NonAsciiBytes,               // bytes can only contain ASCII literal characters
  // `text` is "f-" for an f-string, else empty; `number` is the line.
  UnterminatedString,        // unterminated string literal (detected at line 3)
  UnterminatedTripleString,  // unterminated triple-quoted string literal (detected at line 9)
  MixedBytes,                // cannot mix bytes and nonbytes literals
  MixedTemplate,             // cannot mix t-string literals with string or bytes literals

  // F- and t-strings.
  TooManyNestedFStrings,     // too many nested f-strings or t-strings
  FStringExpectingBrace,     // f-string: expecting '}'
  FStringNewlineInSpec,      // f-string: newlines are not allowed in format specifiers for ...
  FStringNestedTooDeeply,    // f-string: expressions nested too deeply
  FStringSingleBrace,        // f-string: single '}' is not allowed
  FStringEmptyExpression,    // f-string: valid expression required before '}'
  FStringMissingConversion,  // f-string: missing conversion character
  // `text` is the conversion character as written.
  FStringInvalidConversion,  // f-string: invalid conversion character 'x': expected ...

  // Expressions; `text`, where named, describes the expression.
  InvalidSyntax,             // invalid syntax
  MissingComma,              // invalid syntax. Perhaps you forgot a comma?
  NestedTooDeeply,           // expression is nested too deeply
  CannotAssign,              // cannot assign to literal
  CannotDelete,              // cannot delete literal
  NamedExprTarget,           // cannot use assignment expressions with subscript
  AssignToYield,             // assignment to yield expression not possible
  AssignInsteadOfEquals,     // cannot assign to name here. Maybe you meant '==' instead of '='?
  BarryNotEqual,             // with Barry as BDFL, use '<>' instead of '!='
  ExpectedElse,              // expected 'else' after 'if' expression
  DoubleStarredHere,         // cannot use double starred expression here
  StarredHere,               // cannot use starred expression here
  InvalidStar,               // Invalid star expression
  DeleteStarred,             // cannot delete starred
  DictUnpackingHere,         // cannot use dict unpacking here
  DictUnpackingInListComp,   // cannot use dict unpacking in list comprehension
  DictUnpackingInGenerator,  // cannot use dict unpacking in generator expression
  DictUnpackingInKey,        // cannot use dict unpacking in a dictionary key
  DictUnpackingInValue,      // cannot use dict unpacking in a dictionary value
  StarredInDictKey,          // cannot use a starred expression in a dictionary key
  StarredInDictValue,        // cannot use a starred expression in a dictionary value
  // The conditional expression after '*' or '**' wants parentheses.
  StarredConditional,               // invalid starred expression. Did you forget to wrap ...
  DoubleStarredConditional,         // invalid double starred expression. Did you forget to wrap ...
  UnpackElsePart,                   // cannot unpack only part of a conditional expression
  DictUnpackElsePart,               // cannot use dict unpacking on only part of a conditional ...
  MissingColonAfterKey,             // ':' expected after dictionary key
  MissingDictValue,                 // expression expected after dictionary key and ':'
  MissingArgumentValue,             // expected argument value expression
  UnparenthesizedGenerator,         // Generator expression must be parenthesized
  AssignmentInArgument,             // expression cannot contain assignment, perhaps you meant "=="?
  PositionalAfterKeyword,           // positional argument follows keyword argument
  PositionalAfterKeywordUnpacking,  // positional argument follows keyword argument unpacking
  IterableAfterKeywordUnpacking,  // iterable argument unpacking follows keyword argument unpacking
  // `text` is print or exec.
  MissingParentheses,  // Missing parentheses in call to 'print'. Did you mean print(...)?

  // Statements.
  ExpectedColon,  // expected ':'
  // `text` is the keyword as written (except* for except*); `number` is its line.
  ExpectedIndentedBlock,  // expected an indented block after 'if' statement on line 3
  // `text` describes the expression.
  AugAssignTarget,        // 'literal' is an illegal expression for augmented assignment
  AnnotatedTuple,         // only single target (not tuple) can be annotated
  AnnotatedList,          // only single target (not list) can be annotated
  AnnotationTarget,       // illegal target for annotation
  ExpectedImportNames,    // Expected one or more names after 'import'
  LazyFuture,             // lazy from __future__ import is not allowed
  LazyAfterModule,        // use 'lazy from ... ' instead of 'from ... lazy import'
  MissingRaiseException,  // did you forget an expression between 'raise' and 'from'?
  MissingRaiseCause,      // did you forget an expression after 'from'?
  CaseOutsideMatch,       // case statement must be inside match statement
  AssertNamedExpr,        // cannot use named expression without parentheses here
  WithTrailingComma,      // the last 'with' item has a trailing comma
  TrailingCommaInImport,  // trailing comma not allowed without surrounding parentheses
  // `text` is the feature as written, or *.
  UnknownFutureFeature,           // future feature spam is not defined
  NotAChance,                     // not a chance
  EmptyTypeParameters,            // Type parameter list cannot be empty
  BoundOnTypeVarTuple,            // cannot use bound with TypeVarTuple
  BoundOnParamSpec,               // cannot use bound with ParamSpec
  ExpectedParen,                  // expected '('
  ParenthesizedParameters,        // Function parameters cannot be parenthesized
  ParenthesizedLambdaParameters,  // Lambda expression parameters cannot be parenthesized
  ParameterAfterVarKeyword,       // parameters cannot follow var-keyword parameter
  SlashTwice,                     // / may appear only once
  SlashAfterStar,                 // / must be ahead of *
  SlashFirst,                     // at least one parameter must precede /
  StarTwice,                      // * may appear only once
  VarPositionalDefault,           // var-positional parameter cannot have default value
  VarKeywordDefault,              // var-keyword parameter cannot have default value
  NamedAfterBareStar,             // named parameters must follow bare *
  NonDefaultAfterDefault,         // parameter without a default follows parameter with a default
  ExpectedExceptionTypes,         // expected one or more exception types
  MixedExcept,                    // cannot have both 'except' and 'except*' on the same 'try'
  UnparenthesizedExceptionTypes,  // multiple exception types must be parenthesized when using 'as'
  ExpectedExceptOrFinally,        // expected 'except' or 'finally' block

  // Patterns.
  ExpectedCase,                   // expected 'case' block
  InvalidPatternTarget,           // invalid pattern target
  UnderscoreTarget,               // cannot use '_' as a target
  RealNumberRequired,             // real number required in complex literal
  ImaginaryNumberRequired,        // imaginary number required in complex literal
  PositionalPatternAfterKeyword,  // positional patterns follow keyword patterns
  DoubleStarNotLast,  // double star pattern must be the last (right-most) subpattern in the ...
};

struct SyntaxError {
  ErrorKind kind = ErrorKind::InvalidSyntax;
  TextRange range;      // byte range of the fault
  std::string text;     // what some kinds name (see ErrorKind)
  uint32_t number = 0;  // a line, a count or a character, for some kinds

  // The description CPython gives of the fault.
  std::string message() const;
};

}  // namespace bv::python
