// The vocabulary of the rows of platform_ops.def: the roles a parameter of a
// platform function takes, and the macros that turn a row's list of
// parameters into what each user needs (its types, its declaration, the
// call's arguments, the words of its line). The trace (platform_trace.cpp)
// and the simulator's call log (sim/lib/hil_sim.cpp) write the line's left
// part with the same macros, so the call log is that part of the trace line
// by construction.
//
// A parameter is one of:
//   HANDLE(name)             the module's handle, not on the line
//   HANDLE_AT(name)          a pointer to it, not on the line
//   OUT(type, name)          a pointer the call fills: after the result,
//                            the field NAME and the value that came back
//   IN_OUT(type, name)       a pointer the call fills: the value the
//                            command passed as an argument, and after the
//                            result the field NAME and the value that came back
//   NUMBER(type, name)       a number, an argument on the line
//   NUMBER_AT(type, name)    a pointer to one number, passed in: an argument
//   SELECTOR(type, name)     a number that also selects the call's answers
//   TEXT(name, shown)        a text passed in: in double quotes with the
//                            call log's escapes, at most SHOWN bytes of it
//   SELECTOR_TEXT(name, shown)  a TEXT that also selects the call's answers
//   WORD(name)               a text passed in, as a plain word
//   RECORD(name, size)       a buffer of SIZE bytes the call fills: after
//                            the result, the field NAME and the bytes in
//                            double quotes, without the zero bytes at its end
//   STREAM(name)             a test method's stream, not on the line
//   TRIGGER(name)            the trigger's request, whose unit and slot
//                            select the call's answers (its line by hand)
// Each is a macro of no definition: a user pastes its own prefix in front
// of the role (KORVA_EACH) to say what it makes of it.
#pragma once

#include <cstdint>

// KORVA_EACH(PREFIX, SEP, (P1, P2, ...)): PREFIX##P1 SEP() PREFIX##P2 ...,
// for up to six parameters. SEP is KORVA_COMMA or KORVA_NONE.
#define KORVA_COMMA() ,
#define KORVA_NONE()
#define KORVA_CAT(a, b) KORVA_CAT_(a, b)
#define KORVA_CAT_(a, b) a##b
#define KORVA_APPLY(prefix, p) KORVA_CAT(prefix, p)
#define KORVA_COUNT(...) KORVA_COUNT_(__VA_ARGS__, 6, 5, 4, 3, 2, 1, 0)
#define KORVA_COUNT_(a, b, c, d, e, f, n, ...) n
#define KORVA_EACH_1(m, s, a) KORVA_APPLY(m, a)
#define KORVA_EACH_2(m, s, a, ...) KORVA_APPLY(m, a) s() KORVA_EACH_1(m, s, __VA_ARGS__)
#define KORVA_EACH_3(m, s, a, ...) KORVA_APPLY(m, a) s() KORVA_EACH_2(m, s, __VA_ARGS__)
#define KORVA_EACH_4(m, s, a, ...) KORVA_APPLY(m, a) s() KORVA_EACH_3(m, s, __VA_ARGS__)
#define KORVA_EACH_5(m, s, a, ...) KORVA_APPLY(m, a) s() KORVA_EACH_4(m, s, __VA_ARGS__)
#define KORVA_EACH_6(m, s, a, ...) KORVA_APPLY(m, a) s() KORVA_EACH_5(m, s, __VA_ARGS__)
#define KORVA_EACH_N(m, s, ...) KORVA_CAT(KORVA_EACH_, KORVA_COUNT(__VA_ARGS__))(m, s, __VA_ARGS__)
#define KORVA_EACH(m, s, parameters) KORVA_EACH_N(m, s, KORVA_UNPAREN parameters)
#define KORVA_UNPAREN(...) __VA_ARGS__

// The parameter's type, its declaration and its name passed on: parts of
// declarations and argument lists, which parentheses would break.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define KORVA_TYPE_HANDLE(n) uint32_t
#define KORVA_TYPE_HANDLE_AT(n) uint32_t *
#define KORVA_TYPE_OUT(t, n) t *
#define KORVA_TYPE_IN_OUT(t, n) t *
#define KORVA_TYPE_NUMBER(t, n) t
#define KORVA_TYPE_NUMBER_AT(t, n) t *
#define KORVA_TYPE_SELECTOR(t, n) t
#define KORVA_TYPE_TEXT(n, shown) const char *
#define KORVA_TYPE_SELECTOR_TEXT(n, shown) const char *
#define KORVA_TYPE_WORD(n) const char *
#define KORVA_TYPE_RECORD(n, size) char *
#define KORVA_TYPE_STREAM(n) FILE *
#define KORVA_TYPE_TRIGGER(n) sysCtrlTrigger_t *
#define KORVA_TYPES(parameters) KORVA_EACH(KORVA_TYPE_, KORVA_COMMA, parameters)

// The parameter declared, its name prefixed (a name may be a keyword of C++).
#define KORVA_DECLARE_HANDLE(n) KORVA_TYPE_HANDLE(n) p_##n
#define KORVA_DECLARE_HANDLE_AT(n) KORVA_TYPE_HANDLE_AT(n) p_##n
#define KORVA_DECLARE_OUT(t, n) t *p_##n
#define KORVA_DECLARE_IN_OUT(t, n) t *p_##n
#define KORVA_DECLARE_NUMBER(t, n) t p_##n
#define KORVA_DECLARE_NUMBER_AT(t, n) t *p_##n
#define KORVA_DECLARE_SELECTOR(t, n) t p_##n
#define KORVA_DECLARE_TEXT(n, shown) const char *p_##n
#define KORVA_DECLARE_SELECTOR_TEXT(n, shown) const char *p_##n
#define KORVA_DECLARE_WORD(n) const char *p_##n
#define KORVA_DECLARE_RECORD(n, size) char *p_##n
#define KORVA_DECLARE_STREAM(n) FILE *p_##n
#define KORVA_DECLARE_TRIGGER(n) sysCtrlTrigger_t *p_##n
#define KORVA_DECLARATIONS(parameters) KORVA_EACH(KORVA_DECLARE_, KORVA_COMMA, parameters)

// The parameter passed on.
#define KORVA_PASS_HANDLE(n) p_##n
#define KORVA_PASS_HANDLE_AT(n) p_##n
#define KORVA_PASS_OUT(t, n) p_##n
#define KORVA_PASS_IN_OUT(t, n) p_##n
#define KORVA_PASS_NUMBER(t, n) p_##n
#define KORVA_PASS_NUMBER_AT(t, n) p_##n
#define KORVA_PASS_SELECTOR(t, n) p_##n
#define KORVA_PASS_TEXT(n, shown) p_##n
#define KORVA_PASS_SELECTOR_TEXT(n, shown) p_##n
#define KORVA_PASS_WORD(n) p_##n
#define KORVA_PASS_RECORD(n, size) p_##n
#define KORVA_PASS_STREAM(n) p_##n
#define KORVA_PASS_TRIGGER(n) p_##n
#define KORVA_PASSED(parameters) KORVA_EACH(KORVA_PASS_, KORVA_COMMA, parameters)
// NOLINTEND(bugprone-macro-parentheses)

// What the line shows of the parameter before the result: calls of the
// line's num(VALUE), text(TEXT, SHOWN) (at most SHOWN bytes of TEXT in
// double quotes with the call log's escapes) and word(TEXT), each returning
// the line, to chain after it. KORVA_ASKED(NAME), which each user defines,
// is the value an IN_OUT parameter held when the call was made.
#define KORVA_ARG_HANDLE(n)
#define KORVA_ARG_HANDLE_AT(n)
#define KORVA_ARG_OUT(t, n)
#define KORVA_ARG_IN_OUT(t, n) .num(KORVA_ASKED(n))
#define KORVA_ARG_NUMBER(t, n) .num(p_##n)
#define KORVA_ARG_NUMBER_AT(t, n) .num(*p_##n)
#define KORVA_ARG_SELECTOR(t, n) .num(p_##n)
#define KORVA_ARG_TEXT(n, shown) .text(p_##n, shown)
#define KORVA_ARG_SELECTOR_TEXT(n, shown) .text(p_##n, shown)
#define KORVA_ARG_WORD(n) .word(p_##n)
#define KORVA_ARG_RECORD(n, size)
#define KORVA_ARG_STREAM(n)
#define KORVA_ARG_TRIGGER(n)
#define KORVA_ARGUMENTS(parameters) KORVA_EACH(KORVA_ARG_, KORVA_NONE, parameters)

// The kinds of the arguments that select the call's answers, one letter
// each (n a number, t a text), as one string literal.
#define KORVA_KIND_HANDLE(n)
#define KORVA_KIND_HANDLE_AT(n)
#define KORVA_KIND_OUT(t, n)
#define KORVA_KIND_IN_OUT(t, n)
#define KORVA_KIND_NUMBER(t, n)
#define KORVA_KIND_NUMBER_AT(t, n)
#define KORVA_KIND_SELECTOR(t, n) "n"
#define KORVA_KIND_TEXT(n, shown)
#define KORVA_KIND_SELECTOR_TEXT(n, shown) "t"
#define KORVA_KIND_WORD(n)
#define KORVA_KIND_RECORD(n, size)
#define KORVA_KIND_STREAM(n)
#define KORVA_KIND_TRIGGER(n) "nn"
#define KORVA_SELECT_KINDS(parameters) "" KORVA_EACH(KORVA_KIND_, KORVA_NONE, parameters)

// Their names, each after a comma, as one string literal.
#define KORVA_NAME_HANDLE(n)
#define KORVA_NAME_HANDLE_AT(n)
#define KORVA_NAME_OUT(t, n)
#define KORVA_NAME_IN_OUT(t, n)
#define KORVA_NAME_NUMBER(t, n)
#define KORVA_NAME_NUMBER_AT(t, n)
#define KORVA_NAME_SELECTOR(t, n) "," #n
#define KORVA_NAME_TEXT(n, shown)
#define KORVA_NAME_SELECTOR_TEXT(n, shown) "," #n
#define KORVA_NAME_WORD(n)
#define KORVA_NAME_RECORD(n, size)
#define KORVA_NAME_STREAM(n)
#define KORVA_NAME_TRIGGER(n) ",unit,slot"
#define KORVA_SELECT_NAMES(parameters) "" KORVA_EACH(KORVA_NAME_, KORVA_NONE, parameters)
