# Makes archives of every kind libarchive reads for the page, in the folder
# given:
#   python3 archive-cases.py OUT EXAMPLES
# EXAMPLES is the folder of the sample images used as entries. The archives
# come from Debian's tools where they write the kind (7-Zip for ZIP methods
# and 7z, bsdtar for tar, cpio, ISO 9660 and filters, zstd for Zstandard
# data) and are written here byte by byte where no free tool does (ZIP's
# Zstandard method, LHA, RAR 4 and RAR 5, stored), from the formats' own
# layouts. Some are then cut or damaged.
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

out, examples = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
os.makedirs(out, exist_ok=True)
work = tempfile.mkdtemp(prefix='archive-cases-')
tree = os.path.join(work, 'tree')
os.makedirs(os.path.join(tree, 'sub', 'deep'))
for name in ('mandel.gif', 'plasma.gif', 'julia.tga'):
    shutil.copy(os.path.join(examples, name), tree)
shutil.copy(os.path.join(examples, 'lambdasin.gif'), os.path.join(tree, 'sub', 'Lambda Sin.GIF'))
shutil.copy(os.path.join(examples, 'sphere3d.gif'), os.path.join(tree, 'sub', 'deep', 'caf\u00e9.gif'))
with open(os.path.join(tree, 'sub', 'notes.txt'), 'w') as f:
    f.write('not an image\n' * 100)
os.symlink('mandel.gif', os.path.join(tree, 'link.gif'))
for path in ('mandel.gif', 'plasma.gif', 'julia.tga', 'sub/notes.txt', 'sub/Lambda Sin.GIF',
             'sub/deep/caf\u00e9.gif', 'sub/deep', 'sub', '.'):
    os.utime(os.path.join(tree, path), (1234567890, 1234567890))
files = ['mandel.gif', 'plasma.gif', 'julia.tga', 'link.gif', 'sub']


def sample(name):
    with open(os.path.join(examples, name), 'rb') as f:
        return f.read()


def run(*args, cwd=tree):
    subprocess.run(args, cwd=cwd, check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


def save(name, data):
    with open(os.path.join(out, name), 'wb') as f:
        f.write(data)


def read(name):
    with open(os.path.join(out, name), 'rb') as f:
        return f.read()


# ZIP, by 7-Zip, one file per method, and encrypted.
for method in ('Copy', 'Deflate', 'Deflate64', 'BZip2', 'LZMA', 'PPMd', 'XZ'):
    run('7z', 'a', '-tzip', f'-mm={method}', os.path.join(out, f'zip-{method.lower()}.zip'), *files)
run('7z', 'a', '-tzip', '-pzephin', os.path.join(out, 'zip-zipcrypto.zip'), 'mandel.gif', 'sub')
run('7z', 'a', '-tzip', '-pzephin', '-mem=AES256', os.path.join(out, 'zip-aes.zip'), 'mandel.gif')
# ZIP by bsdtar, streamed: sizes in data descriptors.
run('bsdtar', '-c', '--format', 'zip', '-f', os.path.join(out, 'zip-bsdtar.zip'), *files)

# 7z, by 7-Zip: methods, filters, solid or not, encrypted names.
for case, options in (('lzma2', ['-m0=LZMA2']), ('lzma', ['-m0=LZMA']), ('ppmd', ['-m0=PPMd']),
                      ('bzip2', ['-m0=BZip2']), ('deflate', ['-m0=Deflate']),
                      ('copy', ['-m0=Copy']), ('bcj', ['-mf=BCJ', '-m0=LZMA']),
                      ('delta', ['-mf=Delta:4', '-m0=LZMA2']), ('not-solid', ['-ms=off']),
                      ('encrypted', ['-pzephin']), ('names-encrypted', ['-pzephin', '-mhe=on'])):
    run('7z', 'a', '-t7z', *options, os.path.join(out, f'7z-{case}.7z'), *files)

# tar under each filter bsdtar writes by itself; cpio, ISO 9660 and more.
for case, options in (('tar', []), ('tar.gz', ['-z']), ('tar.bz2', ['-j']), ('tar.xz', ['-J']),
                      ('tar.lzma', ['--lzma']), ('tar.zst', ['--zstd']), ('tar.lz4', ['--lz4']),
                      ('tar.lz', ['--lzip']), ('tar.Z', ['-Z']), ('tar.uu', ['--uuencode']),
                      ('ustar', ['--format', 'ustar']), ('pax', ['--format', 'pax']),
                      ('v7.tar', ['--format', 'v7']), ('gnu.tar', ['--format', 'gnutar']),
                      ('cpio', ['--format', 'newc']), ('odc.cpio', ['--format', 'odc']),
                      ('bin.cpio', ['--format', 'bin']), ('cpio.xz', ['--format', 'newc', '-J']),
                      ('iso', ['--format', 'iso9660']),
                      ('rr.iso', ['--format', 'iso9660', '--options', 'rockridge,joliet']),
                      ('zisofs.iso', ['--format', 'iso9660', '--options', 'zisofs']),
                      ('7z-by-bsdtar.7z', ['--format', '7zip']), ('ar', ['--format', 'ar']),
                      ('mtree', ['--format', 'mtree'])):
    run('bsdtar', '-c', *options, '-f', os.path.join(out, f'bsdtar.{case}'), *files)


def zip_stored_or(entries):
    """A ZIP whose entries (name, data, method, packed) are written as given:
    the local headers, the data, the central directory and its end."""
    body, central = b'', b''
    for name, data, method, packed in entries:
        crc = zlib.crc32(data)
        head = struct.pack('<IHHHHHIIIHH', 0x04034b50, 63, 0, method, 0, 0x5021, crc,
                           len(packed), len(data), len(name), 0)
        central += struct.pack('<IHHHHHHIIIHHHHHII', 0x02014b50, 63, 63, 0, method, 0, 0x5021,
                               crc, len(packed), len(data), len(name), 0, 0, 0, 0, 0,
                               len(body)) + name
        body += head + name + packed
    end = struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, len(entries), len(entries), len(central),
                      len(body), 0)
    return body + central + end


def zstd(data):
    return subprocess.run(['zstd', '-q', '-c', '-19'], input=data, check=True,
                          stdout=subprocess.PIPE).stdout


mandel, plasma, julia = sample('mandel.gif'), sample('plasma.gif'), sample('julia.tga')
# Method 93, Zstandard.
save('zip-zstd.zip', zip_stored_or([(b'mandel.gif', mandel, 93, zstd(mandel)),
                                    (b'sub/julia.tga', julia, 93, zstd(julia))]))


def lzh(entries, level, codepage=None):
    """An LHA archive of stored (-lh0-) entries (name bytes, data), with
    level 0 or level 2 headers (and then a code page for the names, as
    Windows' archivers write it); a zero byte ends it."""
    def crc16(data):
        crc = 0
        for b in data:
            crc ^= b
            for _ in range(8):
                crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
        return crc

    result = b''
    for name, data in entries:
        if level == 0:
            h = b'-lh0-' + struct.pack('<IIIBB', len(data), len(data), 0x21210000, 0x20, 0)
            h += bytes([len(name)]) + name + struct.pack('<H', crc16(data))
            result += bytes([len(h), sum(h) & 0xff]) + h + data
        else:
            # Level 2: the header's whole size first and a Unix time, then
            # extended headers, each its type, its data and the size of the
            # next: the header's own CRC-16 (type 0, computed with itself as
            # zero), the file name (type 1), the code page (type 0x46).
            name_ext = b'\x01' + name
            if codepage is not None:
                name_ext += struct.pack('<HBI', 1 + 4 + 2, 0x46, codepage)
            name_ext += struct.pack('<H', 0)
            crc_ext = struct.pack('<BHH', 0, 0, 1 + len(name) + 2)
            size = 26 + len(crc_ext) + len(name_ext)
            h = struct.pack('<H', size) + b'-lh0-' + struct.pack(
                '<IIIBBHBH', len(data), len(data), 1234567890, 0x20, 2, crc16(data), ord('U'),
                len(crc_ext)) + crc_ext + name_ext
            h = h[:27] + struct.pack('<H', crc16(h)) + h[29:]
            result += h + data
    return result + b'\0'


save('lha-level0.lzh', lzh([(b'MANDEL.GIF', mandel), (b'SUB\\JULIA.TGA', julia)], 0))
# A Shift JIS name (the format's own on Japanese systems), in a header that
# says no character set, and in one that names code page 932.
save('lha-sjis.lzh', lzh([('\u753b\u50cf.gif'.encode('shift_jis'), plasma)], 0))
save('lha-cp932.lzh', lzh([('\u753b\u50cf.gif'.encode('cp932'), plasma),
                          ('\u5927\u304d\u3044.gif'.encode('cp932'), mandel)], 2, 932))
save('lha-level2.lzh', lzh([(b'mandel.gif', mandel), (b'plasma.gif', plasma)], 2))


def rar4(entries):
    """A RAR 4 archive of stored entries (name bytes, data): marker, archive
    header, a file header and the data for each, the end of archive. A
    header's CRC is the low 16 bits of the CRC-32 of the header after it."""
    def block(kind, flags, body, add=b''):
        h = struct.pack('<BHH', kind, flags, 7 + len(body)) + body
        return struct.pack('<H', zlib.crc32(h) & 0xffff) + h + add

    result = b'Rar!\x1a\x07\x00' + block(0x73, 0, b'\0' * 6)
    for name, data in entries:
        body = struct.pack('<IIBIIBBHI', len(data), len(data), 3, zlib.crc32(data), 0x5021,
                           20, 0x30, len(name), 0o100644) + name
        result += block(0x74, 0x8000, body, data)
    return result + block(0x7b, 0x4000, b'')


def vint(n):
    b = b''
    while True:
        if n < 0x80:
            return b + bytes([n])
        b += bytes([0x80 | (n & 0x7f)])
        n >>= 7


def rar5(entries):
    """A RAR 5 archive of stored entries (name bytes, data): signature, main
    header, a file header and the data for each, the end of archive. Each
    header: CRC-32 of what follows it, its size, type, flags, fields."""
    def header(kind, flags, fields, data=b''):
        h = vint(kind) + vint(flags) + fields
        h = vint(len(h)) + h
        return struct.pack('<I', zlib.crc32(h)) + h + data

    result = b'Rar!\x1a\x07\x01\x00' + header(1, 0, vint(0))
    for name, data in entries:
        # Header flag 2: a data area follows; file flags 2 and 4: a Unix
        # time and the data's CRC-32; method 0 (stored); host 1 (Unix).
        fields = vint(len(data)) + vint(0x06) + vint(len(data)) + vint(0o100644)
        fields += struct.pack('<II', 1234567890, zlib.crc32(data))
        fields += vint(0) + vint(1) + vint(len(name)) + name
        result += header(2, 0x02, fields, data)
    return result + header(5, 0, vint(0))


save('rar4-stored.rar', rar4([(b'mandel.gif', mandel), (b'sub/julia.tga', julia)]))
save('rar5-stored.rar', rar5([(b'mandel.gif', mandel), ('sub/caf\u00e9.gif'.encode(), plasma)]))

# Damage: cut in the middle, and a few bytes changed past the first entry.
# (A Zstandard stream so damaged is only cut: Debian's native libzstd finds
# such damage at another place than the WebAssembly build of the same
# source does.)
for name in ('zip-deflate.zip', '7z-lzma2.7z', 'bsdtar.tar.xz', 'bsdtar.tar.zst', 'bsdtar.iso',
             'rar5-stored.rar', 'lha-level0.lzh', 'bsdtar.cpio'):
    data = read(name)
    stem, dot, ext = name.partition('.')
    save(f'{stem}-cut.{ext}', data[:len(data) * 2 // 3])
    if ext.endswith('zst'):
        continue
    flipped = bytearray(data)
    for at in range(len(data) // 2, len(data) // 2 + 64, 8):
        flipped[at] ^= 0x5a
    save(f'{stem}-damaged.{ext}', bytes(flipped))
save('empty.zip', b'')
save('not-an-archive.zip', b'this is not an archive at all\n')
# Archives inside a ZIP: libarchive lists the inner ones as entries.
run('7z', 'a', '-tzip', os.path.join(out, 'nested.zip'), os.path.join(out, '7z-lzma2.7z'),
    os.path.join(out, 'bsdtar.tar.gz'), os.path.join(out, 'rar5-stored.rar'), cwd=out)
shutil.rmtree(work)
