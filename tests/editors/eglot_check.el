;;; eglot_check.el --- Emacs's eglot drives the language server on a page with two mistakes.
;; eglot counts in UTF-16 and Emacs in characters: the emoji before the first mistake is two
;; units and one character.
;;   POLYREF_LANGUAGE_SERVER=... POLYREF_PAGE=... emacs --batch -q -l eglot_check.el
;; (-q, not -Q: Debian's site start-up puts its elpa packages, eglot among them, on the path.)
(require 'eglot)
(require 'flymake)

(defun polyref-check-fail (format &rest arguments)
  (princ (concat (apply #'format format arguments) "\n"))
  (kill-emacs 1))

(let* ((server (getenv "POLYREF_LANGUAGE_SERVER"))
       (page (getenv "POLYREF_PAGE"))
       ;; The first mistake, after the emoji; the diagnostics come from the converter's first
       ;; error until every error of a page is reported (the second is on line 4, column 8).
       (expected '((3 19 "Cannot mix different breathings: e with rough smooth "))))
  (add-to-list 'eglot-server-programs `(text-mode . (,server)))
  (find-file page)
  (text-mode)
  (eglot '(text-mode) (or (project-current) (cons 'transient default-directory))
         'eglot-lsp-server (list server) "text")
  (with-timeout (20 (polyref-check-fail "no diagnostics within 20 s: %S" (flymake-diagnostics)))
    (while (< (length (flymake-diagnostics)) (length expected))
      (flymake-start)
      (accept-process-output nil 0.1)))
  (let ((found (sort (mapcar (lambda (diagnostic)
                               (save-excursion
                                 (goto-char (flymake-diagnostic-beg diagnostic))
                                 (list (line-number-at-pos) (- (point) (line-beginning-position))
                                       ;; eglot puts "source [code]: " in front
                                       (replace-regexp-in-string
                                        "\\`polyref \\[[a-z_]+\\]: " ""
                                        (car (split-string (flymake-diagnostic-text diagnostic)
                                                           "\n")))
                                       (- (flymake-diagnostic-end diagnostic)
                                          (flymake-diagnostic-beg diagnostic))
                                       (flymake-diagnostic-type diagnostic))))
                             (flymake-diagnostics))
                     (lambda (a b) (< (car a) (car b))))))
    (unless (= (length found) (length expected))
      (polyref-check-fail "%d diagnostics instead of %d: %S" (length found) (length expected) found))
    (cl-loop for have in found
             for want in expected
             unless (and (equal (seq-take have 3) want) (= (nth 3 have) 1)
                         (eq (nth 4 have) 'eglot-error))
             do (polyref-check-fail "diagnostic %S, expected %S" have want)))
  (eglot-shutdown (eglot-current-server))
  (princ "ok\n")
  (kill-emacs 0))
