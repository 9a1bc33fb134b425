# A yt-dlp extractor plugin of the tests: it fails the way YouTube's extractor
# does, with the site's own words, for addresses on the loopback feed:
#   http://127.0.0.1:PORT/failing/KIND/ANYTHING
import re

from yt_dlp.extractor.common import InfoExtractor
from yt_dlp.utils import ExtractorError

MESSAGES = {
    'bot-check': 'Sign in to confirm you\u2019re not a bot. Use --cookies-from-browser or '
                 '--cookies for the authentication.',
    'stale': 'Unable to extract yt initial data; please report this issue on '
             'https://github.com/yt-dlp/yt-dlp/issues',
}


class CorvaltFailingIE(InfoExtractor):
    _VALID_URL = r'https?://127\.0\.0\.1:\d+/failing/(?P<kind>[a-z-]+)/.+'

    def _real_extract(self, url):
        kind = re.match(self._VALID_URL, url).group('kind')
        raise ExtractorError(MESSAGES[kind], expected=True)
