#!/usr/bin/env python3
"""Writes the GB2312 corpora of the decoding benchmark beside the UTF-8 ones.

    prepare_gb2312_corpora.py <corpus dir>

Each UTF-8 corpus that prepare_corpora.py wrote with only the characters
that the converters map alike becomes <name>.gb2312, converted by the C
library's iconv(1) run as a black box.  Those characters are also the ones
that the three decoders decode alike.
"""
import os
import subprocess
import sys

CORPORA = ["wiki_txt", "wiki_html", "ascii", "han", "manpages", "poems"]


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    corpus_dir = sys.argv[1]
    for name in CORPORA:
        source = os.path.join(corpus_dir, name + ".txt")
        with open(source, "rb") as f:
            data = subprocess.run(["iconv", "-f", "UTF-8", "-t", "GB2312"], stdin=f,
                                  capture_output=True, check=True).stdout
        with open(os.path.join(corpus_dir, name + ".gb2312"), "wb") as f:
            f.write(data)
        print(f"  {name}.gb2312: {len(data)} bytes")


if __name__ == "__main__":
    main()
