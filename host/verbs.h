// The verbs of the part program language, one row each. The program check
// (program.cpp: how many positional words a verb takes, which keyword
// options and which bare flags it accepts) and the runner (runner.cpp: the
// member Runner::verb_<name> that runs it) both expand this one list, so a
// verb cannot be checked without being run, nor run without being checked.
//
//   VERB(name, min_args, max_args, (keyword options...), (bare flags...))
//
// Each keyword option takes one value (offset 3, angles 2, a feature's
// position and direction 3: see program.cpp).
#pragma once

#define DROVA_HOST_VERBS(VERB)                                                                 \
  VERB(units, 1, 1, (), ())                                                                    \
  VERB(tip, 1, 1, ("number", "diameter", "offset", "angles"), ())                              \
  VERB(probe, 1, 1, ("tips"), ())                                                              \
  VERB(activate, 1, 1, (), ())                                                                 \
  VERB(align, 3, 12, (), ())                                                                   \
  VERB(init, 0, 0, (), ())                                                                     \
  VERB(move, 3, 3, ("speed", "tip"), ())                                                       \
  VERB(moverel, 3, 3, ("speed", "tip"), ())                                                    \
  VERB(arc, 6, 6, ("speed", "tip"), ("large"))                                                 \
  VERB(measure, 6, 6, ("tip", "speed", "touch", "prehit", "retract", "check", "name"), ())     \
  VERB(head, 1, 1, (), ())                                                                     \
  VERB(readhead, 0, 0, (), ())                                                                 \
  VERB(read, 0, 0, ("tip"), ())                                                                \
  VERB(manual, 0, 0, (), ())                                                                   \
  VERB(inmanual, 0, 0, (), ())                                                                 \
  VERB(manualhit, 0, 0, ("tip"), ())                                                           \
  VERB(scan, 1, 1, ("tip"), ())                                                                \
  VERB(dccscan, 0, 0, ("tip"), ())                                                             \
  VERB(stop, 0, 0, (), ())                                                                     \
  VERB(rotab, 1, 1, ("direction", "speed", "tip"), ())                                         \
  VERB(changetool, 0, 1, (), ())                                                               \
  VERB(notify, 1, 1, (), ())                                                                   \
  VERB(calibrate, 0, 0, (), ())                                                                \
  VERB(custom, 1, 2, (), ())                                                                   \
  VERB(setup, 0, 0, (), ())                                                                    \
  VERB(wait, 1, 1, (), ())                                                                     \
  VERB(sync, 0, 0, (), ())                                                                     \
  VERB(close, 0, 0, (), ())                                                                    \
  VERB(feature, 3, 100000,                                                                     \
       ("position", "position-tol", "diameter", "radius", "size-tol", "form-tol", "direction", \
        "direction-tol"),                                                                      \
       ())

// The words of a parenthesised list of a row, as a braced list.
#define DROVA_HOST_VERB_WORDS(...) \
  { __VA_ARGS__ }
