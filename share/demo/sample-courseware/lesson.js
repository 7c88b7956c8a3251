document.body.insertAdjacentHTML('beforeend', '<p id="loaded">Lesson script ran.</p>');
