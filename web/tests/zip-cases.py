# Makes the ZIP files the walker is held to, in the folder given:
#   python3 zip-cases.py OUT EXAMPLES
# Each case is one file OUT/<case>.zip; EXAMPLES is the folder of the sample
# images used as entries. Damage is made by editing the bytes of a sound
# archive at the places the format puts its fields.
import io
import json
import os
import struct
import sys
import zipfile
import zlib

out, examples = os.path.abspath(sys.argv[1]), sys.argv[2]
os.makedirs(out, exist_ok=True)


def sample(name):
    with open(os.path.join(examples, name), 'rb') as f:
        return f.read()


mandel = sample('mandel.gif')
plasma = sample('plasma.gif')
lambdasin = sample('lambdasin.gif')
julia = sample('julia.tga')


def archive(entries, stream=False):
    """entries: (name or ZipInfo, bytes, method); stream: written to a pipe,
    so that every entry has a data descriptor after its data."""
    buf = io.BytesIO()

    class Pipe:
        def write(self, b):
            return buf.write(b)

        def flush(self):
            pass

    with zipfile.ZipFile(Pipe() if stream else buf, 'w') as z:
        for name, data, method in entries:
            if isinstance(name, zipfile.ZipInfo):
                name.compress_type = method
                z.writestr(name, data)
            else:
                z.writestr(name, data, compress_type=method)
    return bytearray(buf.getvalue())


def save(case, data):
    with open(os.path.join(out, case + '.zip'), 'wb') as f:
        f.write(bytes(data))


S, D = zipfile.ZIP_STORED, zipfile.ZIP_DEFLATED


def eocd(b):
    at = b.rfind(b'PK\x05\x06')
    count, size, offset = struct.unpack_from('<HII', b, at + 10)
    return at, count, size, offset


def central(b):
    """The central directory's records: (offset in b, length)."""
    _, count, size, offset = eocd(b)
    records, at = [], offset
    for _ in range(count):
        n, m, k = struct.unpack_from('<HHH', b, at + 28)
        records.append((at, 46 + n + m + k))
        at += 46 + n + m + k
    return records


def local_header(b, name):
    at = b.find(b'PK\x03\x04')
    while at >= 0:
        n, m = struct.unpack_from('<HH', b, at + 26)
        if b[at + 30:at + 30 + n] == name:
            return at, at + 30 + n + m
        at = b.find(b'PK\x03\x04', at + 4)
    raise KeyError(name)


def unix(name, mode):
    info = zipfile.ZipInfo(name)
    info.create_system = 3
    info.external_attr = mode << 16
    return info


# Stored and deflated images, a Targa, what is no image, folders, names in
# any case, a symlink and a folder named as images.
save('plain', archive([
    ('mandel.gif', mandel, D),
    ('sub/', b'', S),
    ('sub/Plasma.GIF', plasma, S),
    ('sub/deep/julia.Tga', julia, D),
    ('notes.txt', b'not an image', D),
    ('empty.gif', b'', S),
    ('junk.gif', b'GIF89a but no more', D),
    (unix('link.gif', 0o120777), b'mandel.gif', S),
    (unix('dir.gif', 0o040755), b'', S),
    (unix('fifo.gif', 0o010644), mandel, S),
    ('dosdir.gif', b'', S),
]))
# The DOS attribute of a folder on the last entry, set after the fact.
b = bytearray(open(os.path.join(out, 'plain.zip'), 'rb').read())
at, _ = central(b)[-1]
struct.pack_into('<BI', b, at + 5, 0, 0x10)
struct.pack_into('<I', b, at + 38, 0x10)
save('plain', b)

# The central directory in the reverse order of the entries.
b = archive([(f'{i}-{n}', data, D) for i, (n, data) in
             enumerate([('a.gif', mandel), ('b.gif', plasma), ('c.tga', julia), ('d.gif', lambdasin)])])
records = central(b)
start = records[0][0]
body = b''.join(bytes(b[at:at + n]) for at, n in reversed(records))
b[start:start + len(body)] = body
save('reordered', b)

# Names: a byte above 0x7F without the UTF-8 flag, UTF-8 bytes without the
# flag, a flagged name that is not ASCII, one flagged that is not UTF-8,
# Info-ZIP's Unicode path field (its CRC right, wrong, its path not ASCII),
# backslashes of a DOS archiver (in a UTF-8 name, in one that is not).


def unicode_path(main, path, crc=None):
    d = bytes([1]) + struct.pack('<I', zlib.crc32(main) if crc is None else crc) + path
    return struct.pack('<HH', 0x7075, len(d)) + d


def with_extra(name, extra):
    info = zipfile.ZipInfo(name)
    info.extra = extra
    return info


b = archive([
    ('cafX.gif', mandel, S),
    ('XXcafe.gif', mandel, S),
    ('fl\u00e9.gif', mandel, S),
    (with_extra('up1.gif', unicode_path(b'up1.gif', b'unicode1.gif')), mandel, S),
    (with_extra('up2.gif', unicode_path(b'up2.gif', b'unicode2.gif', 1234)), mandel, S),
    (with_extra('up3.gif', unicode_path(b'up3.gif', '\u00fcni3.gif'.encode())), mandel, S),
    (with_extra('up4.txt', unicode_path(b'up4.txt', b'unicode4.gif')), mandel, S),
    ('win\\dos\\a.gif', mandel, S),
    ('mixed/win\\b.gif', mandel, S),
    ('win\\d\u00fcs\\c.gif', mandel, S),
    ('flagXX.gif', mandel, S),
    ('notutfX\\d.gif', mandel, S),
])
b = b.replace(b'cafX.gif', b'caf\xe9.gif').replace(b'XXcafe.gif', b'\xc3\xa9cafe.gif')
# A name flagged UTF-8 that is not, and backslashes in a name that is not UTF-8.
for at, _ in central(b):
    if b[at + 46:at + 56] == b'flagXX.gif':
        struct.pack_into('<H', b, at + 8, struct.unpack_from('<H', b, at + 8)[0] | 0x800)
at, _ = local_header(b, b'flagXX.gif')
struct.pack_into('<H', b, at + 6, struct.unpack_from('<H', b, at + 6)[0] | 0x800)
b = b.replace(b'flagXX.gif', b'flag\xff\xfe.gif').replace(b'notutfX\\d.gif', b'notutf\xfe\\d.gif')
save('names', b)

# Encrypted (traditional PKWARE), the entry after it plain.
enc = os.path.join(out, 'encrypted.zip')
if os.path.exists(enc):
    os.remove(enc)
tmp = os.path.join(out, 'enc-src')
os.makedirs(tmp, exist_ok=True)
for n, d in [('locked.gif', mandel), ('locked.tga', julia)]:
    with open(os.path.join(tmp, n), 'wb') as f:
        f.write(d)
os.system(f'cd "{tmp}" && zip -q -P secret "{enc}" locked.gif locked.tga')
with zipfile.ZipFile(enc, 'a') as z:
    z.writestr('open.gif', plasma)

# A bad CRC in a stored entry's data; the entries after it are read.
b = archive([('crc.gif', mandel, S), ('after.gif', plasma, S)])
_, data = local_header(b, b'crc.gif')
b[data + 100] ^= 0xff
save('bad-crc', b)

# Sizes that do not match: the local header's size, the directory's
# compressed size, a deflated entry's size.
b = archive([('local-size.gif', mandel, S), ('cd-size.gif', plasma, S),
             ('inflated-size.gif', lambdasin, D), ('after.gif', mandel, D)])
at, _ = local_header(b, b'local-size.gif')
struct.pack_into('<I', b, at + 22, len(mandel) + 5)
for at, _ in central(b):
    n = struct.unpack_from('<H', b, at + 28)[0]
    name = bytes(b[at + 46:at + 46 + n])
    if name == b'cd-size.gif':
        struct.pack_into('<I', b, at + 20, len(plasma) - 7)
    if name == b'inflated-size.gif':
        struct.pack_into('<I', b, at + 24, len(lambdasin) - 9)
at, _ = local_header(b, b'inflated-size.gif')
struct.pack_into('<I', b, at + 22, len(lambdasin) - 9)
save('sizes', b)

# A damaged deflate stream, and a deflate stream that ends before its data.
b = archive([('broken.gif', lambdasin, D), ('after.gif', mandel, D)])
at, data = local_header(b, b'broken.gif')
b[data + 40:data + 60] = b'\xff' * 20
save('bad-deflate', b)

# Cut copies: in a local header, in an entry's data (stored, deflated), in
# the central directory.
whole = archive([('one.gif', mandel, D), ('two.tga', julia, S), ('three.gif', plasma, D)])
with open(os.path.join(out, 'cut.whole'), 'wb') as f:
    f.write(bytes(whole))
at, data = local_header(whole, b'two.tga')
save('cut-header', whole[:at + 20])
save('cut-name', whole[:at + 33])
save('cut-stored', whole[:data + 5000])
at3, data3 = local_header(whole, b'three.gif')
save('cut-deflated', whole[:data3 + 3000])
save('cut-directory', whole[:central(whole)[1][0] + 10])
save('cut-before-directory', whole[:central(whole)[0][0]])

# Data descriptors after every entry (written to a pipe), read whole and
# cut before the central directory.
inner = archive([('sub/a.gif', mandel, D), ('b.tga', julia, D)])
b = archive([('dd1.gif', mandel, D), ('dd2.gif', plasma, S), ('in.zip', inner, D), ('dd3.tga', julia, D)],
            stream=True)
save('descriptors', b)
save('descriptors-cut', b[:central(b)[0][0] + 5])
with open(os.path.join(out, 'descriptors-cut.whole'), 'wb') as f:
    f.write(bytes(b))

# No entries at all; no entries but a folder.
save('empty', archive([]))
save('only-folder', archive([('folder/', b'', S)]))

# ZIP64 records for every entry.
buf = io.BytesIO()
with zipfile.ZipFile(buf, 'w', allowZip64=True) as z:
    for n, d, m in [('z64.gif', mandel, D), ('z64.tga', julia, S)]:
        with z.open(zipfile.ZipInfo(n), 'w', force_zip64=True) as w:
            w.write(d)
    z.writestr('small.gif', plasma, compress_type=D)
save('zip64', buf.getvalue())
b = bytearray(buf.getvalue())
save('zip64-cut', b[:central(b)[0][0]])

# ZIP64 records and data descriptors, read without the central directory.
pipe = io.BytesIO()


class Pipe:
    def write(self, data):
        return pipe.write(data)

    def flush(self):
        pass


with zipfile.ZipFile(Pipe(), 'w', allowZip64=True) as z:
    for n, d, m in [('z64dd.gif', mandel, D), ('z64dd.tga', julia, S)]:
        info = zipfile.ZipInfo(n)
        info.compress_type = m
        with z.open(info, 'w', force_zip64=True) as w:
            w.write(d)
b = bytearray(pipe.getvalue())
save('zip64-descriptors', b)
save('zip64-descriptors-cut', b[:central(b)[0][0]])

# A deflate stream that ends before the compressed size its headers give.
b = archive([('slack.gif', mandel, D)])
at, data = local_header(b, b'slack.gif')
csize = struct.unpack_from('<I', b, at + 18)[0]
b[data + csize:data + csize] = b'slack'
struct.pack_into('<I', b, at + 18, csize + 5)
record = central(b)[0][0] + 5
struct.pack_into('<I', b, record + 20, csize + 5)
e_at = eocd(b)[0]
# Its recorded offset left as it was: libarchive finds the directory 5
# bytes on and moves every local header's offset by as much.
save('directory-moved', b)
struct.pack_into('<I', b, e_at + 16, record)
save('deflate-slack', b)

# Methods libarchive reads and the page does not.
# 7-Zip's PPMd, xz and Deflate64 (which libarchive does not read) too.
methods = os.path.join(out, 'methods.zip')
with zipfile.ZipFile(methods, 'w') as z:
    z.writestr('bzip2.gif', mandel, compress_type=zipfile.ZIP_BZIP2)
    z.writestr('lzma.gif', plasma, compress_type=zipfile.ZIP_LZMA)
    z.writestr('deflate.gif', mandel, compress_type=D)
for method, name in [('PPMd', 'ppmd.gif'), ('xz', 'xz.gif'), ('Deflate64', 'deflate64.gif')]:
    with open(os.path.join(tmp, name), 'wb') as f:
        f.write(lambdasin)
    os.system(f'cd "{tmp}" && 7z a -tzip -mm={method} "{methods}" {name} >/dev/null')

# A large entry, of which only the first and last bytes are kept.
big = mandel[:-1] + bytes(range(256)) * 2000 + b';'
save('large-entry', archive([('large.gif', big, D), ('large-stored.gif', big, S)]))

# Nested archives: held, in folders, in a folder of the outer, nine deep,
# a large one streamed, one that is no archive, a tar, a cut one.


def nest(depth):
    b = archive([(f'level{depth}.gif', mandel, D)])
    for d in range(depth - 1, 0, -1):
        b = archive([(f'level{d}.gif', mandel, D), (f'in{d + 1}.zip', b, S)])
    return b


noise = bytes((i * 2654435761 >> 13) & 0xff for i in range(9 << 20))
big_inner = archive([('first.gif', plasma, D), ('noise.bin', noise, S), ('last.gif', mandel, D)])
os.system(f'cd "{tmp}" && tar -cf inner.tar locked.gif')
with open(os.path.join(tmp, 'inner.tar'), 'rb') as f:
    tar_bytes = f.read()
save('nested', archive([
    ('before.gif', plasma, D),
    ('inner.zip', inner, D),
    ('dir/inner2.ZIP', inner, S),
    ('big.zip', big_inner, S),
    ('fake.zip', b'this is not an archive at all', D),
    ('inner.tar', tar_bytes, D),
    ('cut.zip', inner[:len(inner) - 30], S),
    ('empty.zip', b'', S),
    ('after.gif', lambdasin, D),
]))
save('nested-deep', nest(9))
save('nested-cut-outer', archive([('inner.zip', inner, S), ('after.gif', mandel, S)])[:200])

# AES encryption (7-Zip's), then a plain entry.
aes = os.path.join(out, 'aes.zip')
if os.path.exists(aes):
    os.remove(aes)
os.system(f'cd "{tmp}" && 7z a -tzip -mem=AES256 -psecret "{aes}" locked.gif >/dev/null')
with zipfile.ZipFile(aes, 'a') as z:
    z.writestr('open.gif', plasma)

# Read without a central directory: encrypted entries with descriptors
# (Info-ZIP's), a symlink and a folder, an entry cut that is passed over.
b = bytearray(open(enc, 'rb').read())
save('encrypted-cut', b[:central(b)[0][0]])
b = bytearray(open(os.path.join(out, 'plain.zip'), 'rb').read())
save('plain-cut', b[:central(b)[0][0]])
b = archive([('a.gif', mandel, D), ('notes.txt', bytes(range(256)) * 400, S), ('b.gif', plasma, D)])
_, data = local_header(b, b'notes.txt')
save('cut-passed-over', b[:data + 1000])

# Methods no one here reads: the entries after them are read.
b = archive([('implode.gif', mandel, D), ('deflate64.gif', plasma, D), ('after.gif', mandel, D)])
for name, method in [(b'implode.gif', 6), (b'deflate64.gif', 9)]:
    at, _ = local_header(b, name)
    struct.pack_into('<H', b, at + 8, method)
    for at, _ in central(b):
        n = struct.unpack_from('<H', b, at + 28)[0]
        if bytes(b[at + 46:at + 46 + n]) == name:
            struct.pack_into('<H', b, at + 10, method)
save('unknown-methods', b)

# Bytes before the archive (a self-extractor's), its offsets not moved; an
# archive comment longer than the 16 KiB searched for the directory's end.
save('prefixed', b'MZ' + bytes(5000) + archive([('a.gif', mandel, D), ('b.tga', julia, S)]))
b = archive([('a.gif', mandel, D), ('b.gif', plasma, S)])
b[-2:] = struct.pack('<H', 20000)
save('long-comment', b + b'c' * 20000)

# An entry the central directory does not list, read only by the streaming
# reader: with the directory's end at the very start of the 16 KiB
# searched (not found there) and a byte later (found).
b = archive([('listed.gif', mandel, D), ('unlisted.gif', plasma, D)])
records = central(b)
e_at, count, size, offset = eocd(b)
b = b[:records[1][0]] + b[records[1][0] + records[1][1]:]
e_at = eocd(b)[0]
struct.pack_into('<HHI', b, e_at + 8, count - 1, count - 1, size - records[1][1])
for name, comment in [('unlisted-window-start', 16384 - 22), ('unlisted-window-second', 16384 - 23)]:
    struct.pack_into('<H', b, e_at + 20, comment)
    save(name, b[:e_at + 22] + b'c' * comment)

# libarchive's own writer (bsdtar): its local headers carry the file type
# in an extra field, so a symlink and a folder are known as such without
# the central directory too.
made = os.path.join(tmp, 'bsdtar')
os.makedirs(os.path.join(made, 'dir.gif'), exist_ok=True)
with open(os.path.join(made, 'a.gif'), 'wb') as f:
    f.write(mandel)
if not os.path.lexists(os.path.join(made, 'link.gif')):
    os.symlink('a.gif', os.path.join(made, 'link.gif'))
bsd = os.path.join(out, 'bsdtar.zip')
if os.path.exists(bsd):
    os.remove(bsd)
os.system(f'cd "{made}" && bsdtar --format zip -cf "{bsd}" a.gif link.gif dir.gif')
b = bytearray(open(bsd, 'rb').read())
save('bsdtar-cut', b[:central(b)[0][0]])

# Extra fields libarchive rejects (the whole archive, in the central
# directory) and one it lets pass, read with and without the directory.
for case, extra in [('extra-overflow', b'\x99\x99\x10\x00abc'), ('extra-short', b'\x01\x02'),
                    ('extra-zeros', b'\x00\x00'), ('extra-time', b'UT\x00\x00')]:
    b = archive([('before.gif', plasma, D), (with_extra('odd.gif', extra), mandel, D), ('after.gif', lambdasin, D)])
    save(case, b)
    save(case + '-cut', b[:central(b)[0][0]])

# Names as C strings: a NUL byte ends them.
b = archive([('aXb.gif', mandel, S), ('c.gifXjunk', plasma, S), ('after.gif', lambdasin, S)])
b = b.replace(b'aXb.gif', b'a\0b.gif').replace(b'c.gifXjunk', b'c.gif\0junk')
save('nul-names', b)

# A directory record whose comment runs past the end of the file.
b = archive([('a.gif', mandel, S), ('b.gif', plasma, S)])
struct.pack_into('<H', b, central(b)[1][0] + 32, 60000)
save('directory-comment', b)

# PKWARE's strong encryption (flag bits 0 and 6): libarchive reads its
# decryption header and stops at its version, then at its flags.
def strong(version):
    return (b'\0\0' + struct.pack('<IHHHHH', 16, version, 0x660e, 128, 1, 0)) + mandel
b = archive([('v2.gif', strong(2), S), ('v3.gif', strong(3), S), ('after.gif', plasma, S)])
for name in [b'v2.gif', b'v3.gif']:
    at, _ = local_header(b, name)
    struct.pack_into('<H', b, at + 6, 0x41)
save('strong-encrypted', b)
save('strong-encrypted-cut', b[:central(b)[0][0]])

# Nested archives whose sizes follow their data (written to a pipe, read
# without the central directory): one cut in its first 64 KiB, which its
# reader never sees a byte of; one whose header says it is 1 byte long.
pipe = io.BytesIO()


class Sink:
    def write(self, data):
        return pipe.write(data)

    def flush(self):
        pass


with zipfile.ZipFile(Sink(), 'w') as z:
    z.writestr('a.gif', mandel, compress_type=D)
    with z.open(zipfile.ZipInfo('in.zip'), 'w') as w:
        w.write(bytes(inner))
    z.writestr('after.gif', plasma, compress_type=D)
b = bytearray(pipe.getvalue())
at, data = local_header(b, b'in.zip')
save('nested-stream-cut', b[:data + 3000])
struct.pack_into('<I', b, at + 22, 1)
save('nested-stream-one-byte', b[:central(b)[0][0]])

# The central directory's size in its end record: libarchive looks for the
# directory that far before the end, whatever its recorded offset says.
for case, less in [('directory-size-zero', None), ('directory-size-short', 30)]:
    b = archive([('a.gif', mandel, S), ('b.gif', plasma, S), ('c.gif', lambdasin, S)])
    e_at, count, size, offset = eocd(b)
    struct.pack_into('<I', b, e_at + 12, 0 if less is None else size - less)
    save(case, b)

# Two directory records of one local header; an empty encrypted entry.
b = archive([('one.gif', mandel, S), ('two.gif', plasma, S)])
records = central(b)
first = bytes(b[records[0][0]:records[0][0] + records[0][1]])
e_at, count, size, offset = eocd(b)
b = b[:e_at] + first.replace(b'one.gif', b'dup.gif') + b[e_at:]
e_at = eocd(b)[0]
struct.pack_into('<HHI', b, e_at + 8, count + 1, count + 1, size + len(first))
save('duplicate-record', b)

# Damage that zlib finds in a deflate stream at other places.
for i, (where, value) in enumerate([(3, 0xff), (200, 0x00), (1000, 0x55), (5000, 0xaa)]):
    b = archive([('broken.gif', lambdasin, D), ('after.gif', mandel, D)])
    _, data = local_header(b, b'broken.gif')
    b[data + where] = value
    save(f'bad-deflate-{i + 1}', b)

# Damage zlib finds (its Huffman codes checked) and fflate decodes through:
# the page knowingly differs here.
for case, where, damage in [('inflate-unchecked-1', 29, b'\xb5\xdc\x6b\xbf'), ('inflate-unchecked-2', 58, b'\x54')]:
    b = archive([('broken.gif', lambdasin, D), ('after.gif', mandel, D)])
    _, data = local_header(b, b'broken.gif')
    b[data + where:data + where + len(damage)] = damage
    save(case, b)

# Nested archives damaged: a bad CRC in a held stored one (not looked at,
# as the data ends where its size says) and in a held deflated one; a
# large one in a copy cut in its middle.
def flip_crc(b, name):
    at, _ = local_header(b, name)
    b[at + 14] ^= 0xff
    for at, _ in central(b):
        n = struct.unpack_from('<H', b, at + 28)[0]
        if bytes(b[at + 46:at + 46 + n]) == name:
            b[at + 16] ^= 0xff
    return b
b = archive([('stored.zip', inner, S), ('deflated.zip', inner, D), ('after.gif', mandel, D)])
b = flip_crc(b, b'stored.zip')
b = flip_crc(b, b'deflated.zip')
save('nested-bad-crc', b)
b = archive([('before.gif', plasma, D), ('big.zip', big_inner, S), ('after.gif', mandel, D)])
_, data = local_header(b, b'big.zip')
save('nested-large-cut', b[:data + (5 << 20)])
b = archive([('big.zip', big_inner, D), ('after.gif', mandel, D)])
_, data = local_header(b, b'big.zip')
b[data + (2 << 20):data + (2 << 20) + 64] = b'\xff' * 64
save('nested-large-damaged', b)

# A thousand small images, for the walker's speed.
save('thousand', archive([(f'many/{i:04}.gif', mandel, D) for i in range(1000)]))

# Every entry's bytes, as python's zipfile unpacks them, nested archives
# too: OUT/unpacked/<case>.json maps the entry's path (hex) to its file.
def unpack(z, prefix, found, folder):
    for info in z.infolist():
        name = prefix + info.orig_filename.encode('utf-8', 'surrogateescape') \
            if info.flag_bits & 0x800 else prefix + info.orig_filename.encode('cp437')
        try:
            data = z.read(info)
        except Exception:
            continue
        path = os.path.join(folder, f'{len(found)}.bin')
        with open(path, 'wb') as f:
            f.write(data)
        found[name.hex()] = path
        if name.lower().endswith(b'.zip'):
            try:
                unpack(zipfile.ZipFile(io.BytesIO(data)), name + b'/', found, folder)
            except Exception:
                pass


os.makedirs(os.path.join(out, 'unpacked'), exist_ok=True)
for case in sorted(os.listdir(out)):
    if not case.endswith('.zip'):
        continue
    stem = case[:-4]
    source = os.path.join(out, case)
    for whole in ['cut.whole', 'descriptors-cut.whole']:
        if stem.startswith(whole.split('.')[0]) and stem != 'descriptors':
            source = os.path.join(out, whole)
    if stem.endswith('-cut') and os.path.exists(os.path.join(out, stem[:-4] + '.zip')):
        source = os.path.join(out, stem[:-4] + '.zip')
    folder = os.path.join(out, 'unpacked', stem)
    os.makedirs(folder, exist_ok=True)
    found = {}
    try:
        unpack(zipfile.ZipFile(source), b'', found, folder)
    except Exception:
        pass
    with open(folder + '.json', 'w') as f:
        json.dump(found, f)

