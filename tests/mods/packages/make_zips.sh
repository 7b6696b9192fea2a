#!/bin/sh
# make_zips.sh <package folder> <executable> <stream file> <out folder>
#              <native package folder>
# Package archives made by Info-ZIP for the tests: a copy of the package
# folder with the demo's executable and stream file as payloads and an empty
# folder, zipped stored (-0), deflated (-9) and through a pipe (data
# descriptors, and stored deflate blocks for what does not compress), and a
# copy with a symbolic link zipped as a link (-y). The copies stay beside the
# archives for the tests to compare with. Also: the native package zipped
# (native.zip), and the package folder one level down, as pkg/ (nested.zip).
set -eu
package=$1 exe=$2 stream=$3 out=$4 native=$5
rm -rf "$out"
mkdir -p "$out"
src="$out/source"
cp -R "$package" "$src"
cp "$exe" "$src/payload/demo.exe"
cp "$stream" "$src/payload/STREAM.BIN"
mkdir "$src/empty"
(cd "$src" && zip -q -X -r -0 ../stored.zip . && zip -q -X -r -9 ../deflated.zip . && zip -q -X -r - . | cat > ../piped.zip)
linked="$out/linked"
cp -R "$src" "$linked"
ln -s readme.txt "$linked/link.txt"
(cd "$linked" && zip -q -X -r -y ../linked.zip .)
(cd "$native" && zip -q -X -r "$out/native.zip" .)
mkdir "$out/nested"
cp -R "$package" "$out/nested/pkg"
(cd "$out/nested" && zip -q -X -r ../nested.zip .)
