# A yt-dlp extractor plugin of the tests: it serves a loopback file as a music
# video, with the artist and album that YouTube names for music.
#   http://127.0.0.1:PORT/music/ARTIST/ALBUM/FILE
# is http://127.0.0.1:PORT/FILE by ARTIST on ALBUM (both percent-decoded).
import urllib.parse

from yt_dlp.extractor.common import InfoExtractor


class CorvaltMusicIE(InfoExtractor):
    _VALID_URL = r'https?://127\.0\.0\.1:(?P<port>\d+)/music/(?P<artist>[^/]+)/(?P<album>[^/]+)/(?P<file>.+)'

    def _real_extract(self, url):
        port, artist, album, file = self._match_valid_url(url).group('port', 'artist', 'album', 'file')
        return self.url_result(
            f'http://127.0.0.1:{port}/{file}', ie='Generic', url_transparent=True,
            artist=urllib.parse.unquote(artist), album=urllib.parse.unquote(album))
