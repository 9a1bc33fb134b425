# A yt-dlp extractor plugin of the tests: it serves a loopback feed as a record
# with an uploader, which an RSS feed alone never has.
#   http://127.0.0.1:PORT/with-uploader/UPLOADER/FEED
# lists http://127.0.0.1:PORT/FEED with the uploader UPLOADER (percent-decoded).
import urllib.parse

from yt_dlp.extractor.common import InfoExtractor


class CorvaltUploaderIE(InfoExtractor):
    _VALID_URL = r'https?://127\.0\.0\.1:(?P<port>\d+)/with-uploader/(?P<uploader>[^/]+)/(?P<feed>.+)'

    def _real_extract(self, url):
        port, uploader, feed = self._match_valid_url(url).group('port', 'uploader', 'feed')
        return self.url_result(
            f'http://127.0.0.1:{port}/{feed}', ie='Generic', url_transparent=True,
            uploader=urllib.parse.unquote(uploader))
