#!/bin/sh
# Every relative link of the project's markdown pages names a file of the
# tree, so that the README's paths to the full pages stay true.
top=${1:?usage: doc_links_test.sh SOURCE_DIR}
status=0
for page in "$top"/README.md "$top"/CONTRIBUTING.md "$top"/docs/*.md; do
    dir=$(dirname "$page")
    for target in $(grep -o '](\([^)#]*\)' "$page" | sed 's/^](//' | grep -v '^[a-z]*:'); do
        if [ ! -e "$dir/$target" ]; then
            echo "${page#"$top"/}: no such file: $target"
            status=1
        fi
    done
done
exit $status
