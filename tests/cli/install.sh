# What an installer does: configure without the tests (GoogleTest and Google
# Benchmark out of reach), build, `cmake --install` into a prefix; the program,
# its man page, its bash completion and the example settings land there and work.
. "$(dirname "$0")/lib.sh"
src=${TRV07_SOURCE_DIR:?}
prefix=$WORK/prefix
# Unoptimised: this checks the build rules, not the code.
cmake -S "$src" -B "$WORK/build" -DBUILD_TESTING=OFF -DCMAKE_BUILD_TYPE=None -DCMAKE_CXX_FLAGS=-O0 \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON \
  -DCMAKE_INSTALL_PREFIX="$prefix" >"$WORK/log" 2>&1
check "configures without GoogleTest and Google Benchmark" 0 $?
cmake --build "$WORK/build" -j"$(nproc)" >>"$WORK/log" 2>&1
check "builds without them" 0 $?
cmake --install "$WORK/build" >>"$WORK/log" 2>&1
check "installs" 0 $?
[ "$failures" -eq 0 ] || { tail -20 "$WORK/log"; finish; }
check "no test was built" "" "$(find "$WORK/build" -name '*_test' -type f)"
for f in bin/trv07 share/man/man1/trv07.1 share/bash-completion/completions/trv07 share/doc/trv07/trv07.conf.example; do
  check "$f is installed" yes "$([ -s "$prefix/$f" ] && echo yes || echo no)"
done
check "the installed program runs" "$("$TRV07" --version)" "$("$prefix/bin/trv07" --version)"
"$prefix/bin/trv07" demo --db "$WORK/d.db" >/dev/null
check "the installed program makes a database" 0 $?
if command -v man >/dev/null; then
  page=$(MANWIDTH=80 man -l "$prefix/share/man/man1/trv07.1" 2>&1)
  contains "man shows the page" "EXIT STATUS" "$page"
fi
# The completion, as bash runs it.
complete_words() {  # complete_words WORD...: the completions of the last word
  PATH=$prefix/bin:$PATH bash -c '. "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _trv07; echo "${COMPREPLY[*]}"' \
    _ "$prefix/share/bash-completion/completions/trv07" "$@"
}
check "commands complete" "run" "$(complete_words trv07 ru)"
check "options complete" "--destination" "$(complete_words trv07 run --db x --dest)"
check "subcommands complete" "set" "$(complete_words trv07 var s)"
check "destinations complete" "MetaFile" "$(complete_words trv07 run --destination M)"
finish
