#!/usr/bin/env python3
"""Writes the fixtures of the content-source tests into a directory: plain
texts, the same texts inside each container type the standard library can
write, office documents and EPUB as zips of hand-written XML, PDFs written
by hand, and damaged or hostile files. Everything is made here; nothing
comes from elsewhere.

    make_fixtures.py OUTDIR
    make_fixtures.py --seeds OUTDIR    the same files as seed corpora of the
                                       fuzz targets: OUTDIR/archive, pdf,
                                       office, xml
"""
import bz2
import gzip
import hashlib
import io
import lzma
import os
import shutil
import subprocess
import sys
import tarfile
import zipfile

# The texts every container holds (member name -> bytes).
TEXTS = {
    "a.txt": b"alpha beta\ngamma delta\nthe pool is open\n",
    "src/pool.cpp": b"// pool\nint main() {\n  return pool_size; // alpha\n}\n",
    "utf8.txt": "caf\u00e9 na\u00efve \u00fcber\nzeta line\n".encode(),
    "dir/deep/e.txt": b"epsilon\n" * 3 + b"omega\n",
}


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def zip_bytes(members, compression=zipfile.ZIP_DEFLATED):
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", compression) as z:
        for name, data in members:
            z.writestr(zipfile.ZipInfo(name, (2024, 1, 1, 0, 0, 0)), data,
                       zipfile.ZIP_STORED if name == "mimetype" else compression)
    return buf.getvalue()


def tar_bytes(members, mode="w"):
    buf = io.BytesIO()
    with tarfile.open(fileobj=buf, mode=mode, format=tarfile.PAX_FORMAT) as t:
        for name, data in members:
            info = tarfile.TarInfo(name)
            info.size = len(data)
            info.mtime = 1700000000
            t.addfile(info, io.BytesIO(data))
    return buf.getvalue()


def gz(data):
    return gzip.compress(data, mtime=0)


# --- PDF, written by hand -------------------------------------------------

def pdf_bytes(pages, trailer_extra=b"", objects_extra=()):
    """A PDF whose pages each show lines of text in Helvetica."""
    objs = {}
    n_pages = len(pages)
    page_ids = [4 + 2 * i for i in range(n_pages)]
    objs[1] = b"<< /Type /Catalog /Pages 2 0 R >>"
    objs[2] = b"<< /Type /Pages /Kids [" + b" ".join(b"%d 0 R" % p for p in page_ids) + b"] /Count %d >>" % n_pages
    objs[3] = b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"
    for i, lines in enumerate(pages):
        pid = page_ids[i]
        content = b"BT /F1 12 Tf 72 720 Td 14 TL\n"
        for line in lines:
            esc = line.replace(b"\\", b"\\\\").replace(b"(", b"\\(").replace(b")", b"\\)")
            content += b"(" + esc + b") Tj T*\n"
        content += b"ET\n"
        objs[pid] = (b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >>"
                     b" /Contents %d 0 R >>" % (pid + 1))
        objs[pid + 1] = b"<< /Length %d >>\nstream\n" % len(content) + content + b"endstream"
    for oid, body in objects_extra:
        objs[oid] = body
    out = bytearray(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
    offsets = {}
    for oid in sorted(objs):
        offsets[oid] = len(out)
        out += b"%d 0 obj\n" % oid + objs[oid] + b"\nendobj\n"
    size = max(objs) + 1
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % size
    for oid in range(1, size):
        out += (b"%010d 00000 n \n" % offsets[oid]) if oid in offsets else b"0000000000 65535 f \n"
    out += b"trailer\n<< /Size %d /Root 1 0 R " % size + trailer_extra + b">>\nstartxref\n%d\n%%%%EOF\n" % xref
    return bytes(out)


def rc4(key, data):
    s = list(range(256))
    j = 0
    for i in range(256):
        j = (j + s[i] + key[i % len(key)]) % 256
        s[i], s[j] = s[j], s[i]
    i = j = 0
    out = bytearray()
    for c in data:
        i = (i + 1) % 256
        j = (j + s[i]) % 256
        s[i], s[j] = s[j], s[i]
        out.append(c ^ s[(s[i] + s[j]) % 256])
    return bytes(out)


PAD = bytes.fromhex("28BF4E5E4E758A4164004E56FFFA01082E2E00B6D0683E802F0CA9FE6453697A")


def encrypted_pdf():
    """Standard security handler, revision 2, with a user password: cannot be
    opened without it."""
    user, owner = b"secret", b"owner"
    file_id = hashlib.md5(b"qel").digest()
    o_key = hashlib.md5((owner + PAD)[:32]).digest()[:5]
    o = rc4(o_key, (user + PAD)[:32])
    p = -44
    key = hashlib.md5((user + PAD)[:32] + o + (p & 0xFFFFFFFF).to_bytes(4, "little") + file_id).digest()[:5]
    u = rc4(key, PAD)
    hexs = lambda b: b"<" + b.hex().encode() + b">"
    enc = b"<< /Filter /Standard /V 1 /R 2 /O " + hexs(o) + b" /U " + hexs(u) + b" /P %d >>" % p
    return pdf_bytes([[b"hidden words"]], trailer_extra=b"/Encrypt 99 0 R /ID [" + hexs(file_id) + hexs(file_id) + b"] ",
                     objects_extra=[(99, enc)])


# --- office documents and EPUB -------------------------------------------

CT = b'<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>'
W = b'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"'


def docx():
    body = (b'<?xml version="1.0" encoding="UTF-8"?>\n<w:document ' + W + b'><w:body>'
            b'<w:p><w:pPr><w:tabs><w:tab w:val="left" w:pos="720"/></w:tabs></w:pPr>'
            b'<w:r><w:t>First para</w:t></w:r><w:r><w:t xml:space="preserve">graph of the report</w:t></w:r></w:p>'
            b'<w:p><w:r><w:t>Second</w:t></w:r><w:r><w:tab/><w:t>tabbed</w:t></w:r>'
            b'<w:r><w:instrText>HYPERLINK hidden</w:instrText></w:r><w:del><w:r><w:delText>deleted</w:delText></w:r></w:del></w:p>'
            b'<w:tbl><w:tr><w:tc><w:p><w:r><w:t>cell one</w:t></w:r></w:p></w:tc>'
            b'<w:tc><w:p><w:r><w:t>cell two</w:t></w:r></w:p></w:tc></w:tr></w:tbl>'
            b'</w:body></w:document>')
    header = b'<w:hdr ' + W + b'><w:p><w:r><w:t>Header text</w:t></w:r></w:p></w:hdr>'
    return zip_bytes([("[Content_Types].xml", CT), ("_rels/.rels", b"<Relationships/>"),
                      ("word/document.xml", body), ("word/header1.xml", header),
                      ("word/styles.xml", b'<w:styles ' + W + b'><w:t>not text</w:t></w:styles>')])


def xlsx():
    ns = b'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"'
    sst = b'<sst ' + ns + b'><si><t>Revenue</t></si><si><r><t>Net </t></r><r><t>income</t></r></si></sst>'
    sheet = (b'<worksheet ' + ns + b'><sheetData><row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1"><v>4711</v></c></row>'
             b'<row r="2"><c r="A2" t="inlineStr"><is><t>inline words</t></is></c><c r="B2"><f>SUM(B1)</f><v>4711</v></c></row>'
             b'</sheetData></worksheet>')
    return zip_bytes([("[Content_Types].xml", CT), ("xl/workbook.xml", b"<workbook/>"),
                      ("xl/sharedStrings.xml", sst), ("xl/worksheets/sheet1.xml", sheet)])


def pptx():
    a = b'xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main"'
    slide = lambda t1, t2: (b'<p:sld ' + a + b' xmlns:p="p"><p:cSld><p:spTree><p:sp><p:txBody>'
                            b'<a:p><a:r><a:t>' + t1 + b'</a:t></a:r></a:p><a:p><a:r><a:t>' + t2 + b'</a:t></a:r></a:p>'
                            b'</p:txBody></p:sp></p:spTree></p:cSld></p:sld>')
    return zip_bytes([("[Content_Types].xml", CT), ("ppt/presentation.xml", b"<p/>"),
                      ("ppt/slides/slide1.xml", slide(b"Quarterly plan", b"first slide")),
                      ("ppt/slides/slide2.xml", slide(b"Roadmap", b"second slide"))])


def odf(kind, content):
    return zip_bytes([("mimetype", b"application/vnd.oasis.opendocument." + kind),
                      ("META-INF/manifest.xml", b"<manifest/>"), ("content.xml", content),
                      ("styles.xml", b"<styles>not text</styles>")])


def odt():
    t = b'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"'
    content = (b'<office:document-content xmlns:office="o" ' + t + b'><office:body><office:text>\n'
               b'  <text:h>Chapter heading</text:h>\n'
               b'  <text:p>Open <text:span>document</text:span> text<text:s/>here</text:p>\n'
               b'  <text:p>tab<text:tab/>bed<text:line-break/>broken line</text:p>\n'
               b'</office:text></office:body></office:document-content>')
    return odf(b"text", content)


def epub():
    chap = lambda title, body: (b'<?xml version="1.0" encoding="utf-8"?>\n<html xmlns="http://www.w3.org/1999/xhtml">'
                                b'<head><title>' + title + b'</title><style>p {color: red}</style></head><body>'
                                b'<h1>' + title + b'</h1><p>' + body + b'</p></body></html>')
    return zip_bytes([("mimetype", b"application/epub+zip"), ("META-INF/container.xml", b"<container/>"),
                      ("OEBPS/ch1.xhtml", chap(b"Chapter One", b"It was a dark&nbsp;and stormy\nnight.")),
                      ("OEBPS/ch2.xhtml", chap(b"Chapter Two", b"The <em>end</em> came."))])


def main(out):
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    members = sorted(TEXTS.items())
    for name, data in members:
        write(os.path.join(out, "plain", name), data)

    write(os.path.join(out, "tree.zip"), zip_bytes(members))
    write(os.path.join(out, "tree.stored.zip"), zip_bytes(members, zipfile.ZIP_STORED))
    write(os.path.join(out, "tree.tar"), tar_bytes(members))
    tar = tar_bytes(members)
    write(os.path.join(out, "tree.tar.gz"), gz(tar))
    write(os.path.join(out, "tree.tar.bz2"), bz2.compress(tar))
    write(os.path.join(out, "tree.tar.xz"), lzma.compress(tar))
    a = TEXTS["a.txt"]
    write(os.path.join(out, "a.txt.gz"), gz(a))
    write(os.path.join(out, "a.txt.bz2"), bz2.compress(a))
    write(os.path.join(out, "a.txt.xz"), lzma.compress(a))
    write(os.path.join(out, "a.txt.lzma"), lzma.compress(a, format=lzma.FORMAT_ALONE))
    for tool, ext in (("zstd", "zst"), ("lz4", "lz4")):
        if shutil.which(tool):
            for src, dst in ((tar, "tree.tar." + ext), (a, "a.txt." + ext)):
                r = subprocess.run([tool, "-q", "-c"], input=src, stdout=subprocess.PIPE, check=True)
                write(os.path.join(out, dst), r.stdout)

    # Containers inside containers: a zip holding a tar.gz and a gzip.
    write(os.path.join(out, "nested.zip"), zip_bytes([("inner/tree.tar.gz", gz(tar)), ("a.txt.gz", gz(a))]))
    # Five levels: a.txt.gz in a tar in a tar in a tar in a tar.
    level = gz(a)
    name = "a.txt.gz"
    for i in range(4):
        level = tar_bytes([(name, level)])
        name = "level%d.tar" % i
    write(os.path.join(out, "deep.tar"), level)

    # Documents.
    write(os.path.join(out, "report.docx"), docx())
    write(os.path.join(out, "book.xlsx"), xlsx())
    write(os.path.join(out, "slides.pptx"), pptx())
    write(os.path.join(out, "notes.odt"), odt())
    write(os.path.join(out, "story.epub"), epub())
    write(os.path.join(out, "report.pdf"), pdf_bytes([[b"Annual report", b"alpha beta"],
                                                      [b"Second page", b"the pool is open"],
                                                      [b"Third page gamma"]]))
    write(os.path.join(out, "docs.zip"), zip_bytes([("inner/report.pdf", pdf_bytes([[b"zipped pdf words"]])),
                                                    ("inner/report.docx", docx())]))

    # Damaged and hostile.
    whole = gz(tar)
    write(os.path.join(out, "bad", "cut.tar.gz"), whole[: len(whole) // 2])
    z = bytearray(zip_bytes([("a.txt", a * 50), ("b.txt", b"bravo\n")]))
    z[60:70] = b"\xff" * 10  # inside the first member's deflated data
    write(os.path.join(out, "bad", "corrupt.zip"), bytes(z))
    write(os.path.join(out, "bad", "secret.pdf"), encrypted_pdf())
    p = pdf_bytes([[b"cut words"]])
    write(os.path.join(out, "bad", "cut.pdf"), p[: len(p) // 3])
    write(os.path.join(out, "bad", "garbage.pdf"), b"%PDF-1.4\n" + bytes(range(256)) * 4)
    write(os.path.join(out, "bad", "bomb.gz"), gz(b"\0" * (24 << 20)))
    write(os.path.join(out, "bad", "many.zip"), zip_bytes([("m%03d.txt" % i, b"member %d\n" % i) for i in range(60)]))
    write(os.path.join(out, "bad", "big.tar.gz"), gz(tar_bytes([("big.txt", b"0123456789abcdef\n" * 4096),
                                                               ("small.txt", b"small words\n")])))
    write(os.path.join(out, "bad", "notzip.docx"), b"PK\x03\x04" + b"\0" * 26 + b"junk")


def seeds(out):
    files = os.path.join(out, "files")
    main(files)
    kinds = {"archive": (".zip", ".tar", ".gz", ".bz2", ".xz", ".lzma", ".zst", ".lz4"),
             "pdf": (".pdf",), "office": (".docx", ".xlsx", ".pptx", ".odt", ".epub")}
    for kind in list(kinds) + ["xml"]:
        os.makedirs(os.path.join(out, kind), exist_ok=True)
    for root, _, names in os.walk(files):
        for name in names:
            path = os.path.join(root, name)
            if "/plain" in path:
                continue
            for kind, exts in kinds.items():
                if name.endswith(exts):
                    shutil.copy(path, os.path.join(out, kind, name))
    # The XML parts, each behind its dialect byte and a chunk-size byte.
    dialects = {"word/": 0, "xl/sharedStrings": 1, "xl/worksheets/": 2, "ppt/slides/": 3, "content.xml": 4, ".xhtml": 5}
    for doc in ("report.docx", "book.xlsx", "slides.pptx", "notes.odt", "story.epub"):
        with zipfile.ZipFile(os.path.join(files, doc)) as z:
            for name in z.namelist():
                for key, d in dialects.items():
                    if key in name:
                        write(os.path.join(out, "xml", doc + "-" + name.replace("/", "_")), bytes([d, 7]) + z.read(name))
    shutil.rmtree(files)


if __name__ == "__main__":
    if sys.argv[1] == "--seeds":
        seeds(sys.argv[2])
    else:
        main(sys.argv[1])
