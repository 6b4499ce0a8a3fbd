"""The figures as a table (text for the terminal, Markdown for RESULTS.md)
and as one PNG plot drawn by gnuplot."""

import pathlib
import subprocess
from dataclasses import dataclass


@dataclass
class Row:
    figure: str        # "1 warm start"
    what: str
    value: str         # the figure itself, with its unit
    ratio: str = ""    # ratios and derived numbers
    target: str = ""
    met: object = None  # True, False, or None when there is no target

    @property
    def verdict(self):
        return {True: "met", False: "MISSED", None: ""}[self.met]


def text_table(rows):
    cols = [("figure", lambda r: r.figure), ("measurement", lambda r: r.what), ("value", lambda r: r.value),
            ("ratio / derived", lambda r: r.ratio), ("target", lambda r: r.target), ("", lambda r: r.verdict)]
    widths = [max(len(h), *(len(f(r)) for r in rows)) for h, f in cols]
    lines = ["  ".join(h.ljust(w) for (h, _), w in zip(cols, widths)).rstrip()]
    lines.append("  ".join("-" * w for w in widths))
    last = None
    for r in rows:
        cells = [f(r) for _, f in cols]
        if cells[0] == last:
            cells[0] = ""
        else:
            last = cells[0]
        lines.append("  ".join(c.ljust(w) for c, w in zip(cells, widths)).rstrip())
    return "\n".join(lines)


def markdown_table(rows):
    out = ["| figure | measurement | value | ratio / derived | target | |", "| --- | --- | --- | --- | --- | --- |"]
    for r in rows:
        cells = [r.figure, r.what, r.value, r.ratio, r.target, r.verdict]
        out.append("| " + " | ".join(c.replace("|", "\\|") for c in cells) + " |")
    return "\n".join(out)


def write_data(path, header, rows):
    with open(path, "w") as f:
        f.write("# " + " ".join(header) + "\n")
        for r in rows:
            f.write(" ".join('"%s"' % c if isinstance(c, str) else "%.6g" % c for c in r) + "\n")


PLOT = r"""
set terminal pngcairo size 1400,1000 font "DejaVu Sans,10"
set output '{png}'
set multiplot layout 2,2 title "{title}"
set style data histograms
set style fill solid 0.85 border -1
set boxwidth 0.8
set grid ytics
set key off
set yrange [0:*]
set xtics rotate by -30 left noenhanced

set title "Warm start (cache current), median ms"
set ylabel "ms"
plot '{warm}' using 2:xtic(1) lc rgb "#4a7ab5", '' using 0:2:(sprintf("%.1f",$2)) with labels offset 0,0.7 notitle

set title "Cold start and its floors, median ms"
set key top left Left reverse samplen 2
set style histogram rowstacked
plot '{cold}' using 2:xtic(1) lc rgb "#4a7ab5" title "start (in the floor: passthrough)", \
     '' using 3 lc rgb "#e0a030" title "decode", \
     '' using 4 lc rgb "#70a860" title "file calls"
set style histogram clustered
set key off

set title "Scaling: the same bytes in N files (log-log)"
set style data linespoints
set logscale xy
set yrange [*:*]
set xtics norotate enhanced
set xlabel "files"
set ylabel "ms"
set key top left
plot '{scale}' using 1:2 lw 2 pt 7 title "warm: launcher - passthrough", \
     '' using 1:3 lw 2 pt 5 dt 2 title "attribute queries alone", \
     '' using 1:4 lw 2 pt 9 title "cold start", \
     '' using 1:5 lw 2 pt 11 dt 2 title "bare create/write/move/stamp"
unset logscale xy
unset xlabel

set title "Sizes against their references (1 = the target)"
set style data histograms
set key off
set ylabel "ratio"
set yrange [0:1.3]
set xtics rotate by -30 left noenhanced
plot '{sizes}' using 2:xtic(1) lc rgb "#8a5aa8", '' using 0:2:(sprintf("%.3f",$2)) with labels offset 0,0.7 notitle, \
     1 with lines lc rgb "#c03030" lw 2 dt 2 notitle
unset multiplot
"""


def plot(out_dir, title, warm, cold, scale, sizes):
    """warm: [(label, ms)]; cold: [(label, total or start, decode, write)];
    scale: [(files, warm over passthrough ms, attribute queries ms, cold ms, floor write ms)]; sizes: [(label, ratio to its reference)]."""
    out_dir = pathlib.Path(out_dir)
    files = {k: str(out_dir / ("plot-%s.dat" % k)) for k in ("warm", "cold", "scale", "sizes")}
    write_data(files["warm"], ["label", "ms"], warm)
    write_data(files["cold"], ["label", "start", "decode", "write"], cold)
    write_data(files["scale"], ["files", "warm_over_passthrough_ms", "attrs_ms", "cold_ms", "write_ms"], scale)
    write_data(files["sizes"], ["label", "ratio"], sizes)
    png = out_dir / "bench.png"
    script = PLOT.format(png=png, title=title, **files)
    (out_dir / "plot.gp").write_text(script)
    subprocess.run(["gnuplot", str(out_dir / "plot.gp")], check=True)
    return png


def replace_between(text, name, body):
    """The text with the part between <!-- NAME:begin --> and <!-- NAME:end -->
    replaced by body."""
    begin, end = "<!-- %s:begin -->" % name, "<!-- %s:end -->" % name
    i, j = text.index(begin) + len(begin), text.index(end)
    return text[:i] + "\n" + body.strip() + "\n" + text[j:]
